// The application's identity, compiled in: product name, package version, identifier
// (also the keychain service name and the data folder's name), package information and
// the build settings. Constants only; thread-safe.
#pragma once

#include <string_view>

namespace tavrin {

inline constexpr std::string_view kProductName = "Tavrin";
inline constexpr std::string_view kPackageVersion = "0.2.0-1";
inline constexpr std::string_view kAppIdentifier = "com.tavrinstudio.tavrin";
inline constexpr std::string_view kPackageAuthors = "Tavrin Studio";
inline constexpr std::string_view kPackageDescription = "Tavrin Desktop Assistant — alpha";
inline constexpr std::string_view kPackageName = "velmora";
// The version text the About box shows (not the one the updater compares).
inline constexpr std::string_view kAboutVersion = "0.1.0";

// Build settings: where the interface is served from while it is developed, and the
// folder whose files become the embedded assets (relative to config/).
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
inline constexpr std::string_view kFrontendDist = "../dist";

// Bundle icon files, in order, relative to config/ (used only when packaging).
inline constexpr std::string_view kBundleIcons[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

}  // namespace tavrin
