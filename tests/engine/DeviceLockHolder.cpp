// Claims the ports named on its command line and says what became of the
// claim on standard output ("taken", "held" or "failed: REASON"); keeps the
// claim until its standard input ends. The two-user lock test runs two of
// these as different users.
#include "engine/DeviceLock.h"

#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    juce::StringArray identifiers;
    for (int i = 1; i < argc; ++i)
        identifiers.add(argv[i]);

    const auto claim = DeviceLock::claim(identifiers);
    switch (claim.status)
    {
    case DeviceClaim::Status::taken:
        std::cout << "taken" << std::endl;
        break;
    case DeviceClaim::Status::heldElsewhere:
        std::cout << "held" << std::endl;
        break;
    case DeviceClaim::Status::failed:
        std::cout << "failed: " << claim.failure << std::endl;
        break;
    }

    std::string line;
    while (std::getline(std::cin, line))
    {
    }
    return claim.status == DeviceClaim::Status::taken ? 0 : 1;
}
