"""rgba-colormap's tools: private X servers and desktops, the survey of
programs, the census of a release's programs, the demo."""
