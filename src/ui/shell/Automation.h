#pragma once
// The program driving itself, for the tests that run the real executable as a person's session
// would end (a signal from the system, a killed process). Only with KELBRA_AUTOMATE set:
//   KELBRA_AUTOMATE=ready    prints "kelbra: ready" on the standard error once the main window
//                            is up.
//   KELBRA_AUTOMATE=import   then imports KELBRA_AUTOMATE_PRICE for the supplier named
//                            KELBRA_AUTOMATE_FIRM through the price-list browser and the import
//                            screens, and prints "kelbra: confirming" when the confirmation
//                            window is up (and waits there).
//   KELBRA_AUTOMATE=hold     as import, but prints "kelbra: importing" once the import has read
//                            rows and holds it there until the program is asked to end, so a
//                            signal surely comes during the import.
// Every message box is printed ("kelbra: dialog: <text>", line breaks as "\n") and closed as
// the Esc key closes it: the process never waits for a person, and the test sees what a person
// would have been shown.
namespace kelbra {

class MainWindow;

// From here on message boxes are answered as said above (before the start-up's own questions).
void answerDialogsAutomatically();
// The work of KELBRA_AUTOMATE, once the main window is up and its start-up questions are over.
void startAutomation(MainWindow &main);

} // namespace kelbra
