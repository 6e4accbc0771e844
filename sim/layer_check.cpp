// A program that only links: the build links each lower simulator library whole with nothing but
// what it may use (see CMakeLists.txt), so any reference into a layer above is a link error.
int main() { return 0; }
