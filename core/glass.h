#ifndef RGBA_GLASS_H
#define RGBA_GLASS_H

/* The style class a chosen window of GTK 3 or 4 carries while it is glass:
 * it has alpha and a compositing manager runs. Stylesheets key
 * translucency on it: without a compositor a translucent background shows
 * black, not the desktop. */
#define RGBA_GLASS_CLASS "rgba-glass"

#endif /* RGBA_GLASS_H */
