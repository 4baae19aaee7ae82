// An NTS module from another build, as this program sees it: the entry point
// is there, but it refuses this program's version.
extern "C" __attribute__((visibility("default"))) void* KelvaronNtsService(const char* /*version*/) {
    return nullptr;
}
