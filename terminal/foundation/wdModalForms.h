#pragma once
// Closing what stands between the user and the main window.

// Qt's own dialogs (the system's standard dialogs here) are closed and counted; then every modal form
// or base dialog, except message forms and task dialogs (objectName "TMessageForm", "TTaskDialog")
// without IncludeMessages and base dialogs that can work offline without IncludeOffline. Returns the
// number of standard dialogs found plus the number of forms closed.
int CancelModalForms(bool IncludeMessages, bool IncludeOffline);
