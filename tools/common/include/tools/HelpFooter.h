// The end of both programs' help: where to report bugs.
#pragma once

#include <string>

std::string HelpFooter();
