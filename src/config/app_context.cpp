/*
 * Gathers the compiled-in constants, window definition and embedded data into one record for
 * start-up.
 */
#include "config/app_context.h"

#include "config/build_settings.h"
#include "core/identity.h"

namespace tavrin {

AppContext build_app_context(EmbeddedAssetTable assets, RgbaIcon default_icon) {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kPackageVersion;
  ctx.identifier = kAppIdentifier;
  ctx.windows.push_back(main_window_definition());
  ctx.permissions = main_window_permissions();
  // The updater's active and dialog flags keep their defaults, true and false.
  ctx.updater.endpoints = {std::string(kUpdaterEndpoint)};
  ctx.updater.public_key = kUpdaterPublicKey;
  // Copies only views, so the asset data must outlive the context.
  ctx.assets = assets;
  ctx.default_icon = default_icon;
  return ctx;
}

}  // namespace tavrin
