"""The compositing desktops: their records (recipes), turning the module
on as their sessions do (sessions), and the run that measures the module
on each of them (run: python3 -m rgba_colormap.desktops.run)."""
