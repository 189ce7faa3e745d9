// File: shell_webkitgtk.cc
