// File: record.cc
