// The IIS 7+ administration interfaces (the application host administration objects) as far
// as the administration library pair and its test stand-in use them. The system's header for
// them is not among the cross compiler's headers: the declarations follow the interface
// definitions that the platform documents for the administration protocol (method order is
// the order of the table of methods, opnum 3 on, after IUnknown's three).
#pragma once

#include <objbase.h>
#include <oleauto.h>

namespace vornik::apphost {

// "Microsoft.ApplicationHost.WritableAdminManager"
constexpr CLSID kWritableAdminManagerClass = {
    0x2b72133b, 0x3f5b, 0x4602, {0x89, 0x52, 0x80, 0x35, 0x46, 0xce, 0x33, 0x44}};
// The interface asked for when Session creates the administration object; CoCreateInstance needs
// it along with the class identifier above.
constexpr IID kWritableAdminManagerInterface = {
    0xfa7660f6, 0x7b3f, 0x4237, {0xa8, 0xbf, 0xed, 0x0a, 0xd0, 0xdc, 0xbb, 0xd9}};
constexpr IID kAdminManagerInterface = {0x9be77978, 0x73ed, 0x4a9a, {0x87, 0xfd, 0x13, 0xf0, 0x9f, 0xec, 0x1b, 0x13}};

// Declared ahead because the collections and the method interfaces below return these before their
// full declarations.
struct IAppHostElement;
struct IAppHostElementCollection;
struct IAppHostProperty;
struct IAppHostMethod;

// Every interface here is called through its table of methods by position, so members must stay in
// exactly this order; inserting, dropping or reordering one shifts every later slot and calls the
// wrong method. get_Item takes its index as a VARIANT: the callers pass a VT_I4 position, or a
// VT_BSTR name for methods.
struct IAppHostChildElementCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostElement** element) = 0;
};

struct IAppHostPropertyCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostProperty** property) = 0;
};

struct IAppHostMethodCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostMethod** method) = 0;
};

// RunMethod calls Execute and never commits afterwards.
struct IAppHostMethodInstance : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Input(IAppHostElement** input) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Output(IAppHostElement** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE Execute() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR type, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR type, VARIANT value) = 0;
};

struct IAppHostMethod : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  // Schema results are typed as IUnknown, so their slots keep their places without the schema
  // interfaces being declared.
  virtual HRESULT STDMETHODCALLTYPE get_Schema(IUnknown** schema) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IAppHostMethodInstance** instance) = 0;
};

struct IAppHostElementCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IAppHostElement** element) = 0;
  // AddItem passes -1 as the position. CreateNewElement gives an element that belongs to no
  // collection until it is passed to AddElement.
  virtual HRESULT STDMETHODCALLTYPE AddElement(IAppHostElement* element, int position) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteElement(VARIANT index) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNewElement(BSTR name, IAppHostElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Schema(IUnknown** schema) = 0;
};

struct IAppHostElement : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  // get_Collection gives an element's own items (a site's applications, an application's virtual
  // directories); GetElementByName reaches a named child such as bindings or limits.
  virtual HRESULT STDMETHODCALLTYPE get_Collection(IAppHostElementCollection** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IAppHostPropertyCollection** properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ChildElements(IAppHostChildElementCollection** elements) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR type, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR type, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Schema(IUnknown** schema) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElementByName(BSTR name, IAppHostElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyByName(BSTR name, IAppHostProperty** property) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Methods(IAppHostMethodCollection** methods) = 0;
};

struct IAppHostProperty : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  // The BSTR returned here is the caller's to free with SysFreeString, as AccessFlags does.
  virtual HRESULT STDMETHODCALLTYPE get_StringValue(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Exception(IUnknown** exception) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR type, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR type, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Schema(IUnknown** schema) = 0;
};

struct IAppHostAdminManager : IUnknown {
  // The same section opened at a deeper path, such as a site's location, gives the settings for
  // that location.
  virtual HRESULT STDMETHODCALLTYPE GetAdminSection(BSTR section, BSTR path, IAppHostElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(BSTR type, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BSTR type, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConfigManager(IUnknown** manager) = 0;
};

// Derives from the base, so its three methods follow the base's four in the table; nothing changed
// through elements is saved until CommitChanges runs.
struct IAppHostWritableAdminManager : IAppHostAdminManager {
  virtual HRESULT STDMETHODCALLTYPE CommitChanges() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CommitPath(BSTR* path) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_CommitPath(BSTR path) = 0;
};

}  // namespace vornik::apphost
