// The running core's world manager and the home open in it: null while no core
// exists (before start-up, after shut-down, in tests that make none). The one
// accessor of each for every layer above the core.
#pragma once

class KVRHome;
class KVRWorldManager;

KVRWorldManager* CurrentWorld();
KVRHome* CurrentHome();
