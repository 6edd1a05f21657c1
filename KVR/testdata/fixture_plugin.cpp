// A plug-in library for the vetting tests; the build decides what it answers.
extern "C" {
#if defined(FIXTURE_DIST2) || defined(FIXTURE_DIST3) || defined(FIXTURE_DISTNOVERSION)
// Exports the C functions through which a plug-in library states its build type and version. A
// FIXTURE_ define picks the answers; without one, only FixturePluginLoaded is exported.
__attribute__((visibility("default"))) const char* GetLibBuildType() { return "DistBuild"; }
#elif defined(FIXTURE_DEVBUILD)
__attribute__((visibility("default"))) const char* GetLibBuildType() { return "DevBuild"; }
__attribute__((visibility("default"))) int GetBehaviorPluginVers() { return 3; }
#endif
#if defined(FIXTURE_DIST2)
// The FIXTURE_DISTNOVERSION build matches neither branch, so it exports a build type without a
// version.
__attribute__((visibility("default"))) int GetBehaviorPluginVers() { return 2; }
#elif defined(FIXTURE_DIST3)
__attribute__((visibility("default"))) int GetBehaviorPluginVers() { return 3; }
#endif
__attribute__((visibility("default"))) int FixturePluginLoaded() { return 1; }
}
