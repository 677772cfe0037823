#pragma once

// The names the application registers the dialog's services under, for look-ups by class.
// Private to this library: the application's own key table declares the same names.

#include <app/container/service_key.h>
#include <app/foundation/services/thumbnail_manager.h>
#include <app/sharing/present_link.h>
#include <app/sharing/share_view_model.h>

KEVRA_SERVICE_KEY(QVThumbnailManagerProtocol, "QVThumbnailManagerProtocol");
KEVRA_SERVICE_KEY(QVShareViewModelFactory, "QVShareViewModelFactory");
KEVRA_SERVICE_KEY(QVPresentLinkViewModelFactory, "QVPresentLinkViewModelFactory");
