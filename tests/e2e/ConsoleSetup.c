/* A console package that ends at once: it never writes to its console, so it
   is gone before the console host started for it is ready. */
int main(void) { return 0; }
