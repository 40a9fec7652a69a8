// shadink-vram: pictures in and out of the graphics memory file.
int main() { return 0; }
