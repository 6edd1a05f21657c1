// KVRScripting: the program's script mode.
//
// ExecuteScript runs a maintenance script (a file of the script machine's
// language, plain or a block file) with seven global functions and answers true
// when it compiled and ran without errors. The machine's log entries of a
// failed script are written to the channel "KVRScriptFunctions" (level 1); a
// file that cannot be opened or read also fails.
//
// The functions (arguments are 8-bit script strings; paths are Windows path
// texts, converted when used):
//   ExecuteSQL(sql)          runs one statement on the local asset database,
//                            opened with a private settings object for this call
//                            and closed again; an empty text only opens and
//                            closes it. A settings, database or statement
//                            failure is an exception.
//   CopyFile(from, to)       copies, replacing an existing destination
//   FileExists(path)         1 when anything exists at the path, else 0
//   MoveFile(from, to)       moves; an existing destination is a failure
//   DeleteFile(path)         deletes a file
//   DisplayMessage(text)     a message box with the caption "ALERT"
//   ExecuteFile(path)        opens the file as the desktop would (a program
//                            runs); a start that fails is an exception
// Too few arguments write "expecting N param(s)" to the machine's log, an
// argument that is no string gives an exception without a message, and a
// failed file operation logs the system's reason on "KVRScriptFunctions";
// each of these stops the script.
//
// A script is text: a NUL byte in it is a syntax error naming its line, and
// nothing runs. A run takes at most the step limit (SetStepLimit; the program
// sets it from the engine option "ScriptStepLimit", kDefaultStepLimit without
// it); a script that reaches it has failed.
#pragma once

#include "Pyx/PyxBasis/PyxPString.h"
#include "standins/GameMonkey/gmMachine.h"

class KVRScripting {
public:
    static bool ExecuteScript(const Pyx::PString& path);

    static constexpr uint64_t kDefaultStepLimit = 100000000;
    static void SetStepLimit(uint64_t steps);
    static uint64_t GetStepLimit();

    // The seven functions, in the order they are registered.
    static const gmFunctionEntry functionTable[7];

    static int ExecuteSQL(gmThread* thread);
    static int CopyFile(gmThread* thread);
    static int FileExists(gmThread* thread);
    static int MoveFile(gmThread* thread);
    static int DeleteFile(gmThread* thread);
    static int DisplayMessage(gmThread* thread);
    static int ExecuteFile(gmThread* thread);
};
