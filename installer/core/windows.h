// Text-screen services every installer component uses: opening the screen,
// message, choice, status and system-error windows.
#pragma once

#include <newt.h>

#include <cstdarg>
#include <functional>
#include <string>

// The text screen (newt). Windows asked for while it is closed are written to
// standard error instead, so that the loader roles and early failures still
// say what went wrong. openScreen gives 0, or 1 when no terminal can carry
// the screen (newt has said so on standard error).
int openScreen();
void closeScreen();
bool screenIsOpen();

// printf-style formatting into a string; outside texts only ever travel as
// arguments of these formats.
std::string formatText(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char *format, va_list args);

// One-button message window; title, button and format are shown as given.
void messageWindow(const char *title, const char *button, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// The "Error" window with "Ok"; title, button and format are translated.
void errorWindow(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same with a format that is shown untranslated.
void errorWindowUntranslated(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Two-button window: 1 for the first button (or Enter/F12), 2 for the second.
int choiceWindow(const char *title, const char *button1, const char *button2,
                 const char *format, ...) __attribute__((format(printf, 4, 5)));

// The "Error" window for a failed system call: the caller's text with the
// current error text in its "%s", or after ": " when it has none.
void showSystemError(const char *text);
std::string systemErrorText(const char *text, int errorNumber);
// The same window with a reason in place of the system's error text, for
// failures that have no error number (a file that ends too soon).
void showErrorReason(const char *text, const std::string &reason);
std::string errorReasonText(const char *text, const std::string &reason);

// A centred, word-wrapped text window left on the screen; the caller removes
// it with removeStatusWindow().
void showStatusWindow(int width, int height, const char *title, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void removeStatusWindow();

// Shows `grid` as a wrapped window titled `title` and runs it as one form;
// `collect` reads the components' values before they are destroyed. Gives
// the component that ended the form.
newtComponent runGridWindow(newtGrid grid, const char *title,
                            const std::function<void()> &collect = {});
