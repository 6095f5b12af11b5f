// The application's identity, compiled in: product name, identifier (also the keychain
// service name and the data folder's name), maker, and the About box's version text. The
// package version is a build setting (config/build_settings.h). Constants only;
// thread-safe.
#pragma once

#include <string_view>

namespace tavrin {

inline constexpr std::string_view kProductName = "Tavrin";
inline constexpr std::string_view kAppIdentifier = "com.tavrinstudio.tavrin";
inline constexpr std::string_view kPackageAuthors = "Tavrin Studio";
// The version text the About box shows (not the one the updater compares).
inline constexpr std::string_view kAboutVersion = "0.1.0";

}  // namespace tavrin
