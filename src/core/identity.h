// The application's identity, compiled in: product name, identifier (also the keychain
// service name and the data folder's name) and maker. The package version, which the
// About box shows too, is a build setting (config/build_settings.h). Constants only;
// thread-safe.
#pragma once

#include <string_view>

namespace tavrin {

inline constexpr std::string_view kProductName = "Tavrin";
inline constexpr std::string_view kAppIdentifier = "com.tavrinstudio.tavrin";
inline constexpr std::string_view kPackageAuthors = "Tavrin Studio";

}  // namespace tavrin
