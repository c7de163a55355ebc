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
        <source>Paste Stack (%n item(s))</source>
        <translation>
            <numerusform>Paste Stack (%n item)</numerusform>
            <numerusform>Paste Stack (%n items)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s)</source>
        <translation>
            <numerusform>%n byte</numerusform>
            <numerusform>%n bytes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n word(s)</source>
        <translation>
            <numerusform>%n word</numerusform>
            <numerusform>%n words</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n page(s)</source>
        <translation>
            <numerusform>%n page</numerusform>
            <numerusform>%n pages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>+%1 line(s)</source>
        <translation>
            <numerusform>+%1 line</numerusform>
            <numerusform>+%1 lines</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Locked %n item(s)</source>
        <translation>
            <numerusform>Locked %n item</numerusform>
            <numerusform>Locked %n items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Merge %n item(s)…</source>
        <translation>
            <numerusform>Merge %n item…</numerusform>
            <numerusform>Merge %n items…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Merged %n item(s) into one</source>
        <translation>
            <numerusform>Merged %n item into one</numerusform>
            <numerusform>Merged %n items into one</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copied %n line(s) of text</source>
        <translation>
            <numerusform>Copied %n line of text</numerusform>
            <numerusform>Copied %n lines of text</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Redacted %n item(s) into a new item</source>
        <translation>
            <numerusform>Redacted %n item into a new item</numerusform>
            <numerusform>Redacted %n items into a new item</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n selected</source>
        <translation>
            <numerusform>%n selected</numerusform>
            <numerusform>%n selected</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 word(s)</source>
        <translation>
            <numerusform>%1 word</numerusform>
            <numerusform>%1 words</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 match(es)</source>
        <translation>
            <numerusform>%1 match</numerusform>
            <numerusform>%1 matches</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 item(s)</source>
        <translation>
            <numerusform>%1 item</numerusform>
            <numerusform>%1 items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n left</source>
        <translation>
            <numerusform>%n left</numerusform>
            <numerusform>%n left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>+ %n more</source>
        <translation>
            <numerusform>+ %n more</numerusform>
            <numerusform>+ %n more</numerusform>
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
    <message numerus="yes">
        <source>Exported %1 item(s) (%2).</source>
        <translation>
            <numerusform>Exported %1 item (%2).</numerusform>
            <numerusform>Exported %1 items (%2).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %1 item(s), %2 already here, %3 skipped.</source>
        <translation>
            <numerusform>Imported %1 item, %2 already here, %3 skipped.</numerusform>
            <numerusform>Imported %1 items, %2 already here, %3 skipped.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %1 item(s), %2 already here.</source>
        <translation>
            <numerusform>Imported %1 item, %2 already here.</numerusform>
            <numerusform>Imported %1 items, %2 already here.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %1 item(s), %2 skipped.</source>
        <translation>
            <numerusform>Imported %1 item, %2 skipped.</numerusform>
            <numerusform>Imported %1 items, %2 skipped.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %1 item(s).</source>
        <translation>
            <numerusform>Imported %1 item.</numerusform>
            <numerusform>Imported %1 items.</numerusform>
        </translation>
    </message>
</context>
</TS>
