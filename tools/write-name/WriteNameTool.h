// write-name's table, for its main and for tests that run the front end as write-name.
#pragma once

#include "tools/ToolTable.h"

extern const ToolTable kWriteNameTool;
