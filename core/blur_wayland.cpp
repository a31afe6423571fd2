#include "blur_wayland.h"

#include <cstring>

#include "blur-client-protocol.h"
#ifdef RGBA_BACKGROUND_EFFECT
#include "ext-background-effect-v1-client-protocol.h"
#endif

namespace
{

const char *const background_effect_manager = "ext_background_effect_manager_v1";

/* What a display's compositor offers, kept on the GDK display: listed
 * once, bound once a window wants blur. */
struct globals
{
  bool listed;
  bool bound;
  bool background_effect_offered;
  org_kde_kwin_blur_manager *kde;
#ifdef RGBA_BACKGROUND_EFFECT
  ext_background_effect_manager_v1 *background_effect;
#endif
};

struct walk
{
  globals *found;
  bool bind;
};

#ifdef RGBA_BACKGROUND_EFFECT
/* The region stands whatever the compositor can do now: it applies it
 * whenever it can blur, so nothing changes as the capability comes and
 * goes. */
void
capabilities (void *, ext_background_effect_manager_v1 *, uint32_t)
{
}

const ext_background_effect_manager_v1_listener background_effect_listener = { capabilities };
#endif

void
global_added (void *data, wl_registry *registry, uint32_t name, const char *interface,
              uint32_t version)
{
  (void) version;
  walk *w = static_cast<walk *> (data);
  if (std::strcmp (interface, background_effect_manager) == 0)
    {
      w->found->background_effect_offered = true;
#ifdef RGBA_BACKGROUND_EFFECT
      if (w->bind && w->found->background_effect == nullptr)
        {
          w->found->background_effect = static_cast<ext_background_effect_manager_v1 *> (
              wl_registry_bind (registry, name, &ext_background_effect_manager_v1_interface, 1));
          ext_background_effect_manager_v1_add_listener (w->found->background_effect,
                                                         &background_effect_listener, nullptr);
        }
#endif
    }
  else if (w->bind && w->found->kde == nullptr
           && std::strcmp (interface, org_kde_kwin_blur_manager_interface.name) == 0)
    w->found->kde = static_cast<org_kde_kwin_blur_manager *> (
        wl_registry_bind (registry, name, &org_kde_kwin_blur_manager_interface, 1));
}

void
global_removed (void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registry_listener = { global_added, global_removed };

/* Lists the compositor's globals into @found, binding the blur managers
 * when @bind, through a registry and an event queue of our own; the
 * managers end on the default queue, which GDK dispatches. */
void
list_globals (wl_display *display, globals *found, bool bind)
{
  wl_event_queue *queue = wl_display_create_queue (display);
  wl_display *wrapper = static_cast<wl_display *> (wl_proxy_create_wrapper (display));
  wl_proxy_set_queue (reinterpret_cast<wl_proxy *> (wrapper), queue);
  wl_registry *registry = wl_display_get_registry (wrapper);
  wl_proxy_wrapper_destroy (wrapper);

  walk w = { found, bind };
  wl_registry_add_listener (registry, &registry_listener, &w);
  wl_display_roundtrip_queue (display, queue);
  wl_registry_destroy (registry);
  found->listed = true;
  found->bound = found->bound || bind;
  if (found->kde != nullptr)
    wl_proxy_set_queue (reinterpret_cast<wl_proxy *> (found->kde), nullptr);
#ifdef RGBA_BACKGROUND_EFFECT
  if (found->background_effect != nullptr)
    {
      /* The capabilities the manager sends as it is bound come to our
       * queue, which must be empty before it goes. */
      wl_display_roundtrip_queue (display, queue);
      wl_proxy_set_queue (reinterpret_cast<wl_proxy *> (found->background_effect), nullptr);
    }
#endif
  wl_event_queue_destroy (queue);
}

/* The globals of @wl, kept on @display, listed, and bound when @bind, the
 * first time they are needed. */
const globals *
globals_of (GObject *display, wl_display *wl, bool bind)
{
  const char *const key = "rgba-colormap-blur-globals";
  globals *found = static_cast<globals *> (g_object_get_data (display, key));
  if (found == nullptr)
    {
      found = g_new0 (globals, 1);
      g_object_set_data_full (display, key, found, g_free);
    }
  if (!found->listed || (bind && !found->bound))
    list_globals (wl, found, bind);
  return found;
}

const char *const request_key = "rgba-colormap-blur-wayland";

void
free_request (gpointer data)
{
  rgba_blur_wayland *request = static_cast<rgba_blur_wayland *> (data);
  rgba_blur_wayland_release (request);
  g_free (request);
}

#ifdef RGBA_BACKGROUND_EFFECT
bool
is_empty (const rgba_blur_wayland_area &area)
{
  return area.width <= 0 || area.height <= 0;
}

/* Asks for blur behind @area of the request's surface through the
 * background-effect protocol, an empty area for none; the surface keeps
 * its one background-effect object once it has one. */
bool
update_background_effect (ext_background_effect_manager_v1 *manager, wl_compositor *compositor,
                          rgba_blur_wayland *request, rgba_blur_wayland_area area)
{
  if (is_empty (area))
    area = {};
  const rgba_blur_wayland_area &asked = request->area;
  if (request->effect == nullptr)
    {
      if (is_empty (area))
        return false;
      request->effect
          = ext_background_effect_manager_v1_get_background_effect (manager, request->surface);
    }
  else if (area.x == asked.x && area.y == asked.y && area.width == asked.width
           && area.height == asked.height)
    return false;
  wl_region *region = wl_compositor_create_region (compositor);
  if (!is_empty (area))
    wl_region_add (region, area.x, area.y, area.width, area.height);
  ext_background_effect_surface_v1_set_blur_region (request->effect, region);
  wl_region_destroy (region);
  request->area = area;
  return true;
}
#endif

/* Asks for blur behind the request's surface through KWin's protocol, the
 * whole window, when @on, and withdraws it otherwise. */
bool
update_kde (org_kde_kwin_blur_manager *manager, rgba_blur_wayland *request, bool on)
{
  if (on == (request->blur != nullptr))
    return false;
  if (on)
    {
      request->blur = org_kde_kwin_blur_manager_create (manager, request->surface);
      org_kde_kwin_blur_set_region (request->blur, nullptr);
      org_kde_kwin_blur_commit (request->blur);
    }
  else
    {
      org_kde_kwin_blur_manager_unset (manager, request->surface);
      rgba_blur_wayland_release (request);
    }
  return true;
}

} // namespace

void
rgba_blur_wayland_release (rgba_blur_wayland *request)
{
  if (request->blur != nullptr)
    org_kde_kwin_blur_release (request->blur);
  request->blur = nullptr;
#ifdef RGBA_BACKGROUND_EFFECT
  if (request->effect != nullptr)
    ext_background_effect_surface_v1_destroy (request->effect);
#endif
  request->effect = nullptr;
  request->area = {};
}

rgba_blur_wayland *
rgba_blur_wayland_request_of (GObject *owner)
{
  return static_cast<rgba_blur_wayland *> (g_object_get_data (owner, request_key));
}

bool
rgba_blur_wayland_offers_background_effect (GObject *display, wl_display *wl)
{
  return globals_of (display, wl, false)->background_effect_offered;
}

bool
rgba_blur_wayland_follow (GObject *owner, GObject *display, wl_display *wl,
                          [[maybe_unused]] wl_compositor *compositor, wl_surface *surface,
                          bool wanted, [[maybe_unused]] const rgba_blur_wayland_area &area,
                          bool *created)
{
  *created = false;
  rgba_blur_wayland *request = rgba_blur_wayland_request_of (owner);
  if (request == nullptr && !wanted)
    return false;
  const globals *found = globals_of (display, wl, true);
#ifdef RGBA_BACKGROUND_EFFECT
  const bool background_effect = found->background_effect != nullptr;
#else
  const bool background_effect = false;
#endif
  if (!background_effect && found->kde == nullptr)
    return false;
  if (request == nullptr)
    {
      request = g_new0 (rgba_blur_wayland, 1);
      g_object_set_data_full (owner, request_key, request, free_request);
      *created = true;
    }
  if (request->surface != surface)
    {
      rgba_blur_wayland_release (request);
      request->surface = surface;
    }
  if (surface == nullptr)
    return false;
#ifdef RGBA_BACKGROUND_EFFECT
  if (background_effect)
    return update_background_effect (found->background_effect, compositor, request,
                                     wanted ? area : rgba_blur_wayland_area{});
#endif
  return update_kde (found->kde, request, wanted);
}
