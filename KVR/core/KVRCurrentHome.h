// The running core's world manager and the home open in it: null while no core
// exists (before start-up, after shut-down, in tests that make none).
#pragma once

class KVRHome;
class KVRWorldManager;

KVRWorldManager* CurrentWorld();
KVRHome* CurrentHome();
