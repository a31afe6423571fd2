"""The project's tooling around the rgba-colormap module."""
