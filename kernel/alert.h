// Alerts: turning a kernel result code into a message for the user.
#pragma once

// Shows the alert of a result code; quiet suppresses the message-box flag. Returns the message
// dialog's result.
int AlertShowError(int code, int quiet);
