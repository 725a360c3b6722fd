// Java bridge benchmark: 1M static method calls with an INTEGER argument
// (java.lang.Math.abs(int)) through the bridge, from the value stack and back,
// beside the same calls made by a plain JNI loop in the same virtual machine;
// then 1M instance calls with an object argument (String.indexOf(String)),
// where the bridge checks the receiver's and the argument's classes before
// each call, beside the plain JNI loop that checks nothing.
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

// Where "fg" stands in "abcdefgh": each call of both loops must find it.
constexpr long kFound = 5;

QbxFunction* indexOfMethod() {
  static ModuleRef cls{nullptr, 'f', "java/lang/String"};
  static MethodRef ref{nullptr, "indexOf", nullptr, &cls, "(Ljava/lang/String;)I", QBX_METHODREF_JAVA, 2, 1};
  linkJavaMethod(&ref);
  return ref.function;
}

// Global references, so that the objects outlive the bridge's local frames.
jobject globalString(JNIEnv* e, const char* text) {
  jstring local = e->NewStringUTF(text);
  jobject global = e->NewGlobalRef(local);
  e->DeleteLocalRef(local);
  return global;
}

void BM_BridgeInstanceObjectArgCall(benchmark::State& st) {
  QbxFunction* f = indexOfMethod();
  JNIEnv* e = ensureJavaVM();
  jobject text = globalString(e, "abcdefgh");
  jobject part = globalString(e, "fg");
  for (auto _ : st) {
    long sum = 0;
    for (int i = 0; i < kCalls; i++) {
      push_JavaObject(text);
      push_JavaObject(part);
      callJava(f, 2);
      int v;
      qbx_popInt(&v);
      sum += v;
    }
    if (sum != kFound * kCalls) st.SkipWithError("a call found another index");
    benchmark::DoNotOptimize(sum);
  }
  e->DeleteGlobalRef(part);
  e->DeleteGlobalRef(text);
  st.SetItemsProcessed(st.iterations() * kCalls);
}

void BM_PlainJniInstanceObjectArgCall(benchmark::State& st) {
  JNIEnv* e = ensureJavaVM();
  jclass string = e->FindClass("java/lang/String");
  jmethodID indexOf = e->GetMethodID(string, "indexOf", "(Ljava/lang/String;)I");
  jobject text = globalString(e, "abcdefgh");
  jobject part = globalString(e, "fg");
  for (auto _ : st) {
    long sum = 0;
    for (int i = 0; i < kCalls; i++) {
      jvalue a;
      a.l = part;
      sum += e->CallIntMethodA(text, indexOf, &a);
    }
    if (sum != kFound * kCalls) st.SkipWithError("a call found another index");
    benchmark::DoNotOptimize(sum);
  }
  e->DeleteGlobalRef(part);
  e->DeleteGlobalRef(text);
  st.SetItemsProcessed(st.iterations() * kCalls);
}

BENCHMARK(BM_BridgeStaticIntCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJniStaticIntCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeInstanceObjectArgCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJniInstanceObjectArgCall)->Unit(benchmark::kMillisecond);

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
