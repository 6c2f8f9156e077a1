// read-name's table, for its main and for tests that run the front end as read-name.
#pragma once

#include "tools/ToolTable.h"

extern const ToolTable kReadNameTool;
