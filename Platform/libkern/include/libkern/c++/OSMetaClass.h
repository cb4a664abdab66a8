// Run-time class information of kernel objects: a metaclass per class, registered at load time, allocation by
// class name, safe casts that accept subclasses, and the macros that declare and define a class's structors.
#pragma once

#include <libkern/OSTypes.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class OSObject;
class OSMetaClass;
class OSString;
class OSSymbol;

// The root of every kernel object: what a safe cast needs.
class OSMetaClassBase {
public:
    virtual const OSMetaClass* getMetaClass() const = 0;

    virtual void retain() const = 0;
    virtual void release() const = 0;
    virtual int getRetainCount() const = 0;
    virtual bool isEqualTo(const OSMetaClassBase* other) const { return this == other; }

    // This object when its class is `toType` or derives from it, else null.
    const OSMetaClassBase* metaCast(const OSMetaClass* toType) const;
    const OSMetaClassBase* metaCast(const char* className) const;
    const OSMetaClassBase* metaCast(const OSString* className) const;
    static const OSMetaClassBase* safeMetaCast(const OSMetaClassBase* object, const OSMetaClass* toType);

protected:
    OSMetaClassBase() = default;
    virtual ~OSMetaClassBase() = default;
};

class OSMetaClass {
public:
    using Allocator = OSObject* (*)();

    // Constructed at load time, one per class; registers the class under its name.
    OSMetaClass(const char* className, const OSMetaClass* superClass, unsigned int classSize, Allocator allocator);
    OSMetaClass(const OSMetaClass&) = delete;
    OSMetaClass& operator=(const OSMetaClass&) = delete;

    // A new, zero-filled instance with a retain count of 1; null for an abstract class.
    OSObject* alloc() const;

    const char* getClassName() const { return m_className; }
    const OSSymbol* getClassNameSymbol() const;
    unsigned int getClassSize() const { return m_classSize; }
    const OSMetaClass* getSuperClass() const { return m_superClass; }
    bool isAbstract() const { return m_allocator == nullptr; }
    // True when this class is `other` or derives from it.
    bool inheritsFrom(const OSMetaClass* other) const;

    // Live instances of this class and of its subclasses.
    unsigned int getInstanceCount() const { return m_instances.load(); }
    void instanceConstructed() const { ++m_instances; }
    void instanceDestructed() const { --m_instances; }

    static const OSMetaClass* getMetaClassWithName(const char* name);
    static const OSMetaClass* getMetaClassWithName(const OSSymbol* name);
    // A new instance of the named class, or null (unknown or abstract class).
    static OSObject* allocClassWithName(const char* name);
    static OSObject* allocClassWithName(const OSString* name);
    static OSObject* allocClassWithName(const OSSymbol* name);

private:
    const char* m_className;
    const OSMetaClass* m_superClass;
    unsigned int m_classSize;
    Allocator m_allocator;
    mutable std::atomic<int> m_instances{0};
    mutable std::atomic<const OSSymbol*> m_nameSymbol{nullptr};
};

// The cast of the platform: null unless `object`'s class is `type` or one of its subclasses.
#define OSDynamicCast(type, object) \
    (static_cast<type*>(const_cast<OSMetaClassBase*>(OSMetaClassBase::safeMetaCast((object), type::metaClass))))

#define OSTypeID(type) (type::metaClass)
#define OSTypeIDInst(object) ((object)->getMetaClass())
#define OSCheckTypeInst(typeInst, object) \
    (OSMetaClassBase::safeMetaCast((object), (typeInst)->getMetaClass()) != nullptr)
// A new instance of `type` through its metaclass (zero-filled, retain count 1), or null for an abstract type.
#define OSTypeAlloc(type) (static_cast<type*>(type::metaClass->alloc()))

// A member function of `self`'s class as a plain function taking the object as its first argument (for
// actions and callbacks), resolved through the virtual table for a virtual member.
template <class FunctionPointer, class Object, class Member>
FunctionPointer osMemberFunctionCast(const Object* self, Member member)
{
    struct Raw {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof(Member) == sizeof(Raw), "a pointer to a member function of a single-inheritance class");
    std::memcpy(&raw, &member, sizeof raw);
    uintptr_t function = raw.pointer;
    if (raw.pointer & 1) {
        const char* object = reinterpret_cast<const char*>(self) + raw.adjustment;
        const char* vtable = *reinterpret_cast<const char* const*>(object);
        function = *reinterpret_cast<const uintptr_t*>(vtable + raw.pointer - 1);
    }
    return reinterpret_cast<FunctionPointer>(function);
}
#define OSMemberFunctionCast(type, self, member) (osMemberFunctionCast<type>((self), (member)))

#define OSSafeRelease(object) \
    do {                      \
        if (object)           \
            (object)->release(); \
    } while (0)
#define OSSafeReleaseNULL(object) \
    do {                          \
        if (object)               \
            (object)->release();  \
        (object) = nullptr;       \
    } while (0)

// In the class body: the class's metaclass and its default constructor and destructor. Kernel objects are
// built with alloc/new and init, and destroyed by release, never on the stack.
#define OSDeclareDefaultStructors(className)                                        \
public:                                                                             \
    static const OSMetaClass gMetaClass;                                            \
    static const OSMetaClass* const metaClass;                                      \
    const OSMetaClass* getMetaClass() const override { return &gMetaClass; }       \
    className();                                                                    \
                                                                                    \
protected:                                                                          \
    ~className() override;                                                          \
                                                                                    \
private:

// The same for a class with pure virtual operations: its metaclass cannot allocate an instance.
#define OSDeclareAbstractStructors(className) OSDeclareDefaultStructors(className)

#define OSDefineMetaClassCommon(className, superclassName, allocator)                           \
    const OSMetaClass className::gMetaClass(#className, &superclassName::gMetaClass,            \
                                            sizeof(className), allocator);                      \
    const OSMetaClass* const className::metaClass = &className::gMetaClass;                     \
    className::className() : superclassName() { gMetaClass.instanceConstructed(); }            \
    className::~className() { gMetaClass.instanceDestructed(); }

// In one source file: the metaclass object (registered at load time) and the structors.
#define OSDefineMetaClassAndStructors(className, superclassName) \
    OSDefineMetaClassCommon(className, superclassName, ([]() -> OSObject* { return new className; }))

#define OSDefineMetaClassAndAbstractStructors(className, superclassName) \
    OSDefineMetaClassCommon(className, superclassName, nullptr)
