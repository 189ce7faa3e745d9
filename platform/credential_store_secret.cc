// File: credential_store_secret.cc
