<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OrvelServices</name>
    <message numerus="yes">
        <source>%1 credit(s) · %2 left</source>
        <translation>
            <numerusform>%1 credit · %2 left</numerusform>
            <numerusform>%1 credits · %2 left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Deleted %n item(s)</source>
        <translation>
            <numerusform>Deleted %n item</numerusform>
            <numerusform>Deleted %n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>OrvelUI</name>
    <message numerus="yes">
        <source>%1 line(s)</source>
        <translation>
            <numerusform>%1 line</numerusform>
            <numerusform>%1 lines</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 character(s)</source>
        <translation>
            <numerusform>%1 character</numerusform>
            <numerusform>%1 characters</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove %1 older than %n day(s)</source>
        <translation>
            <numerusform>Remove %1 older than %n day</numerusform>
            <numerusform>Remove %1 older than %n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove %1 not used in the last %n day(s)?</source>
        <translation>
            <numerusform>Remove %1 not used in the last %n day?</numerusform>
            <numerusform>Remove %1 not used in the last %n days?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>on disk · %n item(s)</source>
        <translation>
            <numerusform>on disk · %n item</numerusform>
            <numerusform>on disk · %n items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Trash: %n item(s), %1</source>
        <translation>
            <numerusform>Trash: %n item, %1</numerusform>
            <numerusform>Trash: %n items, %1</numerusform>
        </translation>
    </message>
</context>
</TS>
