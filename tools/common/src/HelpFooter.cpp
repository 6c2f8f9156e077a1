// The help footer, with the support addresses this build was configured with.
#include "tools/HelpFooter.h"

#include "SupportInfo.h"

std::string HelpFooter()
{
    return std::string("Report bugs to ") + CVM_SUPPORT_EMAIL + "\n" +
           "Corvane's CVM driver/library: <" + CVM_SUPPORT_URL + ">\n";
}
