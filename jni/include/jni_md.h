/* Machine-dependent JNI types and calling convention of Windows, for the JDK's jni.h when
   compiling the JNI libraries with mingw-w64 (the JDK installed here is the Linux one). */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint; /* 32 bits on Windows, 32- and 64-bit alike */
typedef long long jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
