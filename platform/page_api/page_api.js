// The window shell page API (filled by the shell work).
