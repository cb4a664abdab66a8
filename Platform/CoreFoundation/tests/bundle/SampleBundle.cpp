// A bundle executable for the loader's tests: one function and one datum, exported by name.
extern "C" {

int HL40SampleBundleAnswer(int question)
{
    return question * 2;
}

extern const char HL40SampleBundleName[] = "Sample";
}
