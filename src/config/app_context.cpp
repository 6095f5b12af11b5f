#include "config/app_context.h"

#include "core/identity.h"

namespace tavrin {

AppContext build_app_context(EmbeddedAssetTable assets) {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kPackageVersion;
  ctx.identifier = kAppIdentifier;
  ctx.windows.push_back(main_window_definition());
  ctx.permissions = main_window_permissions();
  ctx.updater.endpoints = {TAVRIN_UPDATER_ENDPOINT};
  ctx.updater.public_key = TAVRIN_UPDATER_PUBKEY;
  ctx.assets = assets;
  ctx.default_icon = default_window_icon();
  return ctx;
}

}  // namespace tavrin
