/*
 * Defines the identifier that marks a plug-in as a manager.
 */
#include "KVRManager.h"

const Pyx::UId KVRManager::uid(std::string_view("6f1d4c2a-9b3e-4e7a-8c51-2d0f7a9b3c11"));
