#pragma once
// Message boxes and their built-in texts. Only the main thread shows a box.
#include <windows.h>
#include "base/Char.h"
#include "base/Strings.h"

// Caption of every ErrorBox.
inline constexpr WChar ErrorBoxCaption[] = WTEXT("Halvord Trevalin Installer");

// Texts shown through ErrorBox by the run sequence and the launch.
inline constexpr WChar TextCantLoadConfig[] = WTEXT("Can't load config info");
inline constexpr WChar TextConfigFailed[] = WTEXT("Config failed");
inline constexpr WChar TextCantCreateTempFolder[] = WTEXT("Can not create temp folder archive");
inline constexpr WChar TextCantLoadCodecs[] = WTEXT("Can not load codecs");
inline constexpr WChar TextInstallerNotStarted[] =
    WTEXT("Veltrane Korvane Installer could not be started");
inline constexpr WChar TextCantFindSetup[] = WTEXT("Can not find setup.exe");

// The progress dialog's abort question (owner: the dialog).
inline constexpr WChar AbortQuestionText[] = WTEXT("Are you sure you want to abort the installation?");
inline constexpr WChar AbortQuestionCaption[] = WTEXT("Abort Install");
const UINT AbortQuestionFlags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;  // 0x124

// The begin prompt (text and caption come from the config).
const UINT BeginPromptFlags = MB_YESNO | MB_ICONQUESTION;  // 0x24

// Error texts the extraction leaves for the run sequence to show.
inline constexpr WChar TextCantFindArchive[] = WTEXT("Can not find archive file");
inline constexpr WChar TextCantOpenAsArchive[] = WTEXT("Can not open the file as archive");
inline constexpr WChar TextCantOpenOutputFile[] = WTEXT("Can not open output file");
inline constexpr WChar TextCantDeleteOutputFile[] = WTEXT("Can not delete output file");
inline constexpr WChar TextUnsupportedMethod[] = WTEXT("Unsupported Method");

// MessageBoxW(owner, text, ErrorBoxCaption, MB_ICONERROR); callers pass no owner
// and ignore the result.
int ErrorBox(HWND owner, const WChar* text);

// The extraction error box: no owner, caption resource string 7, flags
// MB_SYSTEMMODAL | MB_ICONERROR (0x1010). Returns the MessageBoxW result.
const UINT ExtractionErrorFlags = MB_SYSTEMMODAL | MB_ICONERROR;
int ExtractionErrorBox(const WChar* text);

// The text for a failed CreateProcessW: the system text for errorCode with its
// first "%1" replaced by program; without "%1" the system text unchanged.
WideString StartFailureText(DWORD errorCode, const WideString& program);
