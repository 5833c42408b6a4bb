// Links one library whole with only what it declares; never run.
int main() { return 0; }
