// File: setup.cc
