#pragma once
// Exit codes of the run. Without ExitCodeFrom="package" the stub ends with
// ExitSuccess or ExitFailure only.
const int ExitSuccess = 0;
const int ExitFailure = 1;
// With ExitCodeFrom="package" the caller can tell a refusal from a failure: a
// declined begin prompt ends with ERROR_CANCELLED, a confirmed Cancel in the
// progress dialog with the code Windows Installer gives for "user cancelled"
// (ERROR_INSTALL_USEREXIT). After the package ran, its own code is the stub's.
const int ExitDeclined = 1223;
const int ExitUserAbort = 1602;
