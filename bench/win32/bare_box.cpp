// The system's message box and nothing else: what quivo's answer-to-exit
// time is measured against. Exits with the button's ID.
#include <windows.h>

int main() {
  return MessageBoxW(nullptr, L"\u7d9a\u3051\u307e\u3059\u304b\uff1f", L"\u78ba\u8a8d",
                     MB_YESNO | MB_ICONQUESTION);
}
