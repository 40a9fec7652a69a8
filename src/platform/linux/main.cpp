// The program on Linux: host options, the host layer, then the system's own entry.
int main() { return 0; }
