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
  if (*manager == nullptr && std::strcmp (interface, org_kde_kwin_blur_manager_interface.name) == 0)
    *manager = static_cast<org_kde_kwin_blur_manager *> (
        wl_registry_bind (registry, name, &org_kde_kwin_blur_manager_interface, 1));
}

void
global_removed (void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registry_listener = { global_added, global_removed };

/* Object data: a display's bound manager, and a window's request. */
const char *const manager_key = "rgba-colormap-blur-manager";
const char *const request_key = "rgba-colormap-blur-wayland";

struct bound_manager
{
  org_kde_kwin_blur_manager *manager;
};

void
free_request (gpointer data)
{
  rgba_blur_wayland *request = static_cast<rgba_blur_wayland *> (data);
  rgba_blur_wayland_release (request);
  g_free (request);
}

/* The blur manager of @wl, bound the first time a window wants one and
 * kept on @display; nullptr when the compositor offers none. */
org_kde_kwin_blur_manager *
manager_of (GObject *display, wl_display *wl)
{
  bound_manager *bound = static_cast<bound_manager *> (g_object_get_data (display, manager_key));
  if (bound == nullptr)
    {
      bound = g_new0 (bound_manager, 1);
      bound->manager = rgba_blur_wayland_bind (wl);
      g_object_set_data_full (display, manager_key, bound, g_free);
    }
  return bound->manager;
}

} // namespace

org_kde_kwin_blur_manager *
rgba_blur_wayland_bind (wl_display *display)
{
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

rgba_blur_wayland *
rgba_blur_wayland_request_of (GObject *owner)
{
  return static_cast<rgba_blur_wayland *> (g_object_get_data (owner, request_key));
}

bool
rgba_blur_wayland_follow (GObject *owner, GObject *display, wl_display *wl, wl_surface *surface,
                          bool wanted, bool *created)
{
  *created = false;
  rgba_blur_wayland *request = rgba_blur_wayland_request_of (owner);
  if (request == nullptr && !wanted)
    return false;
  org_kde_kwin_blur_manager *manager = manager_of (display, wl);
  if (manager == nullptr)
    return false;
  if (request == nullptr)
    {
      request = g_new0 (rgba_blur_wayland, 1);
      g_object_set_data_full (owner, request_key, request, free_request);
      *created = true;
    }
  return rgba_blur_wayland_update (manager, request, surface, wanted);
}
