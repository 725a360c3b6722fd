// Java bridge benchmark: 1M static method calls with an INTEGER argument
// (java.lang.Math.abs(int)) through the bridge, from the value stack and back,
// beside the same calls made by a plain JNI loop in the same virtual machine.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "myJava.h"
#include "myStack.h"
#include "qbxlib.h"

namespace {

constexpr int kCalls = 1'000'000;

QbxFunction* absMethod() {
  static ModuleRef cls{nullptr, 'f', "java/lang/Math"};
  static MethodRef ref{nullptr, "abs", nullptr, &cls, "(I)I", QBX_METHODREF_JAVA | QBX_METHODREF_STATIC, 1, 1};
  linkJavaMethod(&ref);
  return ref.function;
}

void BM_BridgeStaticIntCall(benchmark::State& st) {
  QbxFunction* f = absMethod();
  for (auto _ : st) {
    long sum = 0;
    for (int i = 0; i < kCalls; i++) {
      qbx_pushInt(-i);
      callJava(f, 1);
      int v;
      qbx_popInt(&v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * kCalls);
}

void BM_PlainJniStaticIntCall(benchmark::State& st) {
  JNIEnv* e = ensureJavaVM();
  jclass math = e->FindClass("java/lang/Math");
  jmethodID abs = e->GetStaticMethodID(math, "abs", "(I)I");
  for (auto _ : st) {
    long sum = 0;
    for (int i = 0; i < kCalls; i++) {
      jvalue a;
      a.i = -i;
      sum += e->CallStaticIntMethodA(math, abs, &a);
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * kCalls);
}

BENCHMARK(BM_BridgeStaticIntCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJniStaticIntCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // libjvm is found under JAVA_HOME; the build's JDK when none is set.
  setenv("JAVA_HOME", QBX_BENCH_JAVA_HOME, 0);
  qbxlib_init(1);
  myStack_init();
  ensureJavaVM();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
