// File: http_client_curl.cc
