#pragma once

/** One process-wide instance of T, created on the first getInstance().

    Nothing here deletes the instance: a class that must go away at the end of
    the run also derives from juce::DeletedAtShutdown. The destructor forgets
    the instance, so that a later getInstance() never hands out a dead object.
    getInstance() takes no lock: every instance is first asked for on the
    message thread, before any other thread can ask for it.
*/
template <typename T> class Singleton
{
public:
    virtual ~Singleton()
    {
        if (static_cast<Singleton*>(instance) == this)
            instance = nullptr;
    }

    static T* getInstance()
    {
        if (instance == nullptr)
            instance = new T();

        return instance;
    }

private:
    static inline T* instance = nullptr;
};
