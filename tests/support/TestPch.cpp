// The translation unit the shared test header is built for; it holds nothing of its own.
