/*
 * Installs the terminate handler before RunQuivo runs, then ends the process with its code.
 */
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  quivo::platform::StartProcess();
  quivo::CatchWhatNothingCaught();
  const int code = quivo::RunQuivo(quivo::platform::ReadCommandLine(argc, argv));
  quivo::platform::EndProcess(code);
}
