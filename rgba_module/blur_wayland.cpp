/*
 * Finds the compositor's KDE blur manager on a Wayland display, and turns a blur request on one
 * surface on or off. rgba_blur_wayland_bind looks the manager up. rgba_blur_wayland_update then
 * creates or unsets the org_kde_kwin_blur object held in an rgba_blur_wayland.
 * rgba_blur_wayland_release frees that object and can be called again harmlessly.
 */
#include "blur_wayland.h"

#include <cstring>

#include "blur-client-protocol.h"

namespace
{

void
global_added (void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t version)
{
  (void) version;
  org_kde_kwin_blur_manager **manager = static_cast<org_kde_kwin_blur_manager **> (data);
  // Only the first announcement of the interface is bound, always at version 1; the version the
  // compositor advertises is not looked at.
  if (*manager == nullptr && std::strcmp (interface, org_kde_kwin_blur_manager_interface.name) == 0)
    *manager = static_cast<org_kde_kwin_blur_manager *> (
        wl_registry_bind (registry, name, &org_kde_kwin_blur_manager_interface, 1));
}

void
global_removed (void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registry_listener = { global_added, global_removed };

} // namespace

org_kde_kwin_blur_manager *
rgba_blur_wayland_bind (wl_display *display)
{
  // A private queue makes the roundtrip below dispatch only the registry's events, and leaves
  // events on the display's default queue undispatched. The wrapper places the registry on that
  // queue from the moment it is created.
  wl_event_queue *queue = wl_display_create_queue (display);
  wl_display *wrapper = static_cast<wl_display *> (wl_proxy_create_wrapper (display));
  wl_proxy_set_queue (reinterpret_cast<wl_proxy *> (wrapper), queue);
  wl_registry *registry = wl_display_get_registry (wrapper);
  wl_proxy_wrapper_destroy (wrapper);

  org_kde_kwin_blur_manager *manager = nullptr;
  wl_registry_add_listener (registry, &registry_listener, &manager);
  wl_display_roundtrip_queue (display, queue);
  wl_registry_destroy (registry);
  /* The manager has no events: on the default queue, ours can go. */
  if (manager != nullptr)
    wl_proxy_set_queue (reinterpret_cast<wl_proxy *> (manager), nullptr);
  wl_event_queue_destroy (queue);
  return manager;
}

// Returns true only when a blur object was created or unset. A call with no surface, or one asking
// for the state already held, sends nothing. A new surface first drops the blur object made for
// the old one.
bool
rgba_blur_wayland_update (org_kde_kwin_blur_manager *manager, rgba_blur_wayland *request,
                          wl_surface *surface, bool on)
{
  if (request->surface != surface)
    {
      rgba_blur_wayland_release (request);
      request->surface = surface;
    }
  if (surface == nullptr || on == (request->blur != nullptr))
    return false;
  if (on)
    {
      request->blur = org_kde_kwin_blur_manager_create (manager, surface);
      org_kde_kwin_blur_set_region (request->blur, nullptr);
      org_kde_kwin_blur_commit (request->blur);
    }
  else
    {
      org_kde_kwin_blur_manager_unset (manager, surface);
      rgba_blur_wayland_release (request);
    }
  return true;
}

void
rgba_blur_wayland_release (rgba_blur_wayland *request)
{
  if (request->blur != nullptr)
    org_kde_kwin_blur_release (request->blur);
  request->blur = nullptr;
}
