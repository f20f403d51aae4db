/*
 * Reads and parses line-based language files and supplies the built-in English texts behind the
 * CLanguage look-ups. ReadLanguageName opens a file through TextFile and takes the language name
 * from its first bracketed header line. LoadLanguage finds a file by that name in m_languages and
 * turns every key=text line of it into an sLangField in m_texts. GetDefaultText answers from one
 * case-folded hash, built from kDefaultTexts on first use and then only read, shared by every
 * object. LoadLanguage can only find languages already in m_languages, so a folder scan must fill
 * that list first; with an empty list every load fails as not found.
 */
#include "TarnwickLanguage.h"

#include "TextFile.h"

#include <QHash>

#include <iterator>

namespace {

// One built-in entry: a key and its English text. Both point at UTF-16 string literals, which last
// for the whole run, so the array needs no storage of its own. The entries become QStrings only
// once, when DefaultTable builds its hash.
struct DefaultText {
    // Stored case-folded in the hash, so a look-up of "OK_BTN" and one of "ok_btn" reach the same
    // entry.
    const char16_t* key;
    // Already holds real line breaks and %1-style placeholders, because these are C++ escapes.
    // GetDefaultText returns it as it stands, with no further escape expansion, unlike texts
    // loaded from a file.
    const char16_t* text;
};

// The built-in English texts. Each ends with '*' so that a text missing from a language file
// shows as such; the large-query warning has none and the station reset question two.
constexpr DefaultText kDefaultTexts[] = {
    // General window texts, buttons and the password prompt
    {u"title", u"Tarnwick*"},
    {u"ok_btn", u"Ok*"},
    {u"transfer_btn", u"Transfer*"},
    {u"apply_btn", u"Apply*"},
    {u"cancel_btn", u"Cancel*"},
    {u"add_btn", u"Add*"},
    {u"edit_btn", u"Edit*"},
    {u"remove_btn", u"Remove*"},
    {u"reset_btn", u"Reset*"},
    {u"up_btn", u"Move up*"},
    {u"down_btn", u"Move down*"},
    {u"options", u"Options*"},
    {u"about", u"About*"},
    {u"help", u"Help*"},
    {u"manual", u"Start scan manually*"},
    {u"idle", u"idle*"},
    {u"processing", u"processing*"},
    {u"scanned_media", u"Scanned media*"},
    {u"transferred_files", u"Transferred files*"},
    {u"errors", u"Errors*"},
    {u"resetcounter", u"Reset global counter*"},
    {u"wrongpassword", u"The password is wrong!*"},
    {u"enterpassworddlg_title", u"Enter administration password*"},
    {u"exit_confirmprocessing", u"Media are still being processed.\nStop their processing and exit?*"},
    {u"exit_stopping", u"stopping*"},
    {u"startup_cannotstart", u"Tarnwick cannot start: %1*"},
    {u"startup_handoverblocked", u"%1\n\nTarnwick starts all the same.*"},
    {u"startup_instancewait", u"Tarnwick is already running (process id %1) but does not answer.\n\nThis start waits up to %2 seconds for it to answer or end, and goes on as soon as it does.*"},
    {u"startup_instancewait_stop", u"Stop waiting*"},
    {u"startup_instancewait_expired", u"Tarnwick (process id %1) did not end within %2 seconds, so this start ends.\n\nClose the running Tarnwick, or have its process ended if it does not react, and start the program again.*"},
    {u"startup_settingsunreadable", u"The settings file could not be read:\n%1\n\nThe program runs with the default settings. Your file is untouched and is kept; correct it and start the program again to have your settings back.*"},
    {u"startup_settingsrefused", u"These values of the settings file were not taken as they stand:\n%1\n\nBefore the settings are saved again, the file as it is now is kept beside it (its name ends in .refused- and the date).*"},
    {u"startup_storedvalues", u"These values of the settings are kept and sent as they stand, although their attributes cannot hold them, and an archive may refuse such an image. Each is named with what would be said if it were typed now:\n%1\n\nTo change one, open the options and type it again there:\n%2*"},
    {u"startup_storedvalue_profile", u"Anonymisation profile \"%1\", %2*"},
    {u"startup_storedvalue_action", u"Attribute action on %1*"},
    {u"startup_storedvalue_institution", u"Institution %1*"},
    {u"startup_storedvalue_whereprofile", u"Anonymisation profile: page \"%1\", with \"%2\" ticked and \"%3\" chosen, the button \"%4\" beside it; double-click the profile and type the value in the column \"%5\" of its attribute.*"},
    {u"startup_storedvalue_whereaction", u"Attribute action: page \"%1\", with \"%2\" ticked, the button \"%3\" beside it; double-click the action and type the value in \"%4\".*"},
    {u"startup_storedvalue_whereinstitution", u"Institution: page \"%1\", with \"%2\" and \"%3\" ticked, the button \"%4\" beside it.*"},
    {u"startup_storedvalue_putbackprofile", u"Then, before \"%1\" or \"%2\" of the options, put back what the settings hold now: %3. Otherwise every later medium is anonymised.*"},
    {u"startup_storedvalue_putbackaction", u"Then, before \"%1\" or \"%2\" of the options, put back what the settings hold now: %3. Otherwise the attribute actions change every later medium.*"},
    {u"startup_storedvalue_putbackinstitution", u"Then, before \"%1\" or \"%2\" of the options, put back what the settings hold now: %3. Otherwise every later medium is changed as these switches say.*"},
    {u"startup_storedvalue_choose", u"choose \"%1\" again*"},
    {u"startup_storedvalue_untick", u"untick \"%1\" again*"},
    {u"startup_databaseunusable", u"The status database %1 cannot be used: %2.\n\nMedia are still imported and sent, but they are not recorded and the list of media stays empty. Move the file aside (the program then makes a new one) or remove what another program added to it, and start the program again.*"},
    {u"warning_removedlossysyntax", u"The preferred transfer syntax of at least one DICOM destination was lossy and has been changed to a lossless one (see the log). Please check the destinations in the options.*"},
    {u"warning_danglingstations", u"These settings name a DICOM station that does not exist:\n\n%1\n\nNothing is sent there. Please check the stations and forwarding rules in the options (DICOM page).*"},
    {u"help_cannotopen", u"The instructions cannot be opened: %1*"},

    // Notification-area menu
    {u"tray_notavailable", u"{not available while processing}*"},
    {u"tray_nostations", u"{no stations defined}*"},
    {u"tray_notdefined", u"{not configured}*"},
    {u"tray_promptdestination", u"Prompt for destination*"},
    {u"tray_userules", u"Use send rules*"},
    {u"tray_destination", u"Destination*"},
    {u"tray_option", u"Option*"},
    {u"tray_show", u"Show*"},
    {u"tray_hide", u"Hide*"},
    {u"tray_help", u"Help*"},
    {u"tray_about", u"About*"},
    {u"tray_exit", u"Exit*"},

    // Media information window
    {u"mediainfo_title", u"Media information for*"},
    {u"mediainfo_nodatafound", u"No data found*"},

    // Status list: columns, context menu, filters, medium states
    {u"status_index", u"#*"},
    {u"status_activity", u"Activity*"},
    {u"status_date", u"Date*"},
    {u"status_time", u"Time*"},
    {u"status_datetime", u"Date/Time*"},
    {u"status_statustext", u"Status*"},
    {u"status_progress", u"Progress*"},
    {u"status_destination", u"Destination*"},
    {u"status_totalfiles", u"Files*"},
    {u"status_valid", u"Valid*"},
    {u"status_transferred", u"Transferred*"},
    {u"status_patients", u"Patients*"},
    {u"status_studies", u"Studies*"},
    {u"status_series", u"Series*"},
    {u"status_names", u"Patient names*"},
    {u"status_emptymessage", u"No jobs to display*"},
    {u"status_context_filter", u"Filter*"},
    {u"status_context_stopthread", u"Stop processing*"},
    {u"status_context_showmediainfo", u"Show media information*"},
    {u"status_filter_all", u"All*"},
    {u"status_filter_today", u"Today*"},
    {u"status_filter_yesterday", u"Yesterday*"},
    {u"status_filter_thisweek", u"This week*"},
    {u"status_filter_lastweek", u"Last week*"},
    {u"status_filter_thismonth", u"This month*"},
    {u"status_filter_lastmonth", u"Last month*"},
    {u"status_filter_thisyear", u"This year*"},
    {u"status_status_detected", u"Detected*"},
    {u"status_status_scanning", u"Scanning*"},
    {u"status_status_processing", u"Processing*"},
    {u"status_status_sending", u"Sending*"},
    {u"status_status_stopped", u"Stopped*"},
    {u"status_status_failed", u"Failed*"},
    {u"status_status_finished", u"Finished*"},
    {u"status_status_update", u"Update DB*"},
    {u"status_status_finished_error", u"Finished with Errors*"},

    // General options page
    {u"page1_title", u"General*"},
    {u"page1_application", u"Application*"},
    {u"page1_transparency", u"Transparency*"},
    {u"page1_tempfolder", u"Temporary folder*"},
    {u"page1_language", u"Language*"},
    {u"page1_stayontop", u"Stay on top*"},
    {u"page1_startintray", u"Start application minimized (in system tray)*"},
    {u"page1_exitonclose", u"Exit application on close (minimize to system tray if disabled)*"},
    {u"page1_cacheonhdd", u"Cache all files on hard disk (Windows 2000 and earlier only)*"},

    // Media options page, extension filter and ignore-images dialogs
    {u"page2_title", u"Media*"},
    {u"page2_general", u"General*"},
    {u"page2_cddvd", u"CD/DVD*"},
    {u"page2_usbstorage", u"USB storage*"},
    {u"page2_usedicomdir", u"Use DICOMDIR if available (faster but less reliable)*"},
    {u"page2_promptdicomdir", u"Ask before using DICOMDIR*"},
    {u"page2_useextensionfilter", u"Use extension filter*"},
    {u"page2_configureextensionfilter", u"Configure...*"},
    {u"page2_ignoreimages", u"Ignore images*"},
    {u"page2_configureignoreimages", u"Configure...*"},
    {u"page2_selectindividualstudies", u"Select individual studies*"},
    {u"page2_suppressautorun", u"Suppress 'Autorun' and 'Autoplay' for all removable devices*"},
    {u"page2_autodetectcd", u"Autodetect CD/DVD insertion*"},
    {u"page2_openmediatray", u"Open media tray after processing*"},
    {u"page2_autodetectusb", u"Autodetect USB storage device insertion (e.g. USB sticks or hard drives)*"},
    {u"page2_openfolderdialog", u"Open dialog to select folder*"},
    {u"page2_extensionfilter_col_extension", u"Extension*"},
    {u"page2_extensionfilter_col_description", u"Description*"},
    {u"page2_extensionfilter_confirmreset", u"Do you want to reset the extension list to the defaults\nand loose all modifications?*"},
    {u"page2_extensionfilter_updatefailed", u"The update failed.*"},
    {u"page2_extensionfilter_emptymessage", u"No extension filters defined.*"},
    {u"page2_ignoreimages_title", u"Ignore images*"},
    {u"page2_ignoreimages_sop_col_sop", u"SOP class*"},
    {u"page2_ignoreimages_sop_col_uid", u"UID*"},
    {u"page2_ignoreimages_sop_unknownclass", u"Unknown class*"},
    {u"page2_ignoreimages_attributes_col_tag", u"Tag*"},
    {u"page2_ignoreimages_attributes_col_tagname", u"Tag name*"},
    {u"page2_ignoreimages_attributes_col_value", u"Value*"},
    {u"page2_ignoreimages_sop_emptymessage", u"No SOP classes defined.*"},
    {u"page2_ignoreimages_attributes_emptymessage", u"No attributes defined.*"},
    {u"page2_ignoreimages_ignoresop", u"Ignore image types*"},
    {u"page2_ignoreimages_ignoreattributes", u"Ignore images based on DICOM attribute values*"},
    {u"page2_ignoreimages_sop", u"Image type (SOP class)*"},
    {u"page2_ignoreimages_attribute", u"DICOM attributes*"},
    {u"page2_ignoreimages_sop_confirmreset", u"Do you want to reset the SOP class list\nand delete all elements?*"},
    {u"page2_ignoreimages_attributes_confirmreset", u"Do you want to reset the attribute list\nand delete all elements?*"},
    {u"page2_ignoreimages_attributedlg_title", u"DICOM attributes*"},
    {u"page2_ignoreimages_attributedlg_attribute", u"Attribute*"},
    {u"page2_ignoreimages_attributedlg_commontag", u"Common tag*"},
    {u"page2_ignoreimages_attributedlg_userdefined", u"User defined*"},
    {u"page2_ignoreimages_attributedlg_group", u"Group*"},
    {u"page2_ignoreimages_attributedlg_element", u"Element*"},
    {u"page2_ignoreimages_attributedlg_value", u"Value (wildcards allowed)*"},
    {u"page2_ignoreimages_attributedlg_error_tagexists", u"The attribute and value are already defined.*"},
    {u"page2_ignoreimages_sopdlg_title", u"SOP class*"},
    {u"page2_ignoreimages_sopdlg_classname", u"By class name*"},
    {u"page2_ignoreimages_sopdlg_uid", u"By Unique Identifier (UID)*"},
    {u"page2_ignoreimages_sopdlg_userdefined", u"User defined (UID only)*"},
    {u"page2_ignoreimages_sopdlg_tagexists", u"The SOP class is already defined.*"},
    {u"page2_extensionlistdlg_title", u"Extension filter list*"},
    {u"page2_extensiondlg_title", u"Extension filter*"},
    {u"page2_extensiondlg_extension", u"Extension*"},
    {u"page2_extensiondlg_description", u"Description*"},
    {u"page2_extensiondlg_errorexists", u"The extension is already defined.*"},
    {u"page2_extensiondlg_errorspace", u"The extension must not contain spaces.*"},

    // Workflow options page, institution and anonymisation-profile dialogs
    {u"page3_workflow", u"Workflow*"},
    {u"page3_patientstudydata", u"Patient and study data*"},
    {u"page3_modifydata", u"Allow to modify patient and study data*"},
    {u"page3_changeinstitution", u"Change institution*"},
    {u"page3_configureinstitution", u"Configure...*"},
    {u"page3_storemodifications", u"Store modifications*"},
    {u"page3_noprofile", u"No profile*"},
    {u"page3_defaultprofile", u"Standard profile*"},
    {u"page3_level", u"Level*"},
    {u"page3_sameaccesionno", u"Assign the same accession no. to all studies of a patient*"},
    {u"page3_autoquery", u"Auto query*"},
    {u"page3_weakquery", u"Weak query*"},
    {u"page3_weaknumberofcharacter", u"Number of characters*"},
    {u"page3_anonymizeprofile", u"Anonymize profile*"},
    {u"page3_configureanonymize", u"Configure...*"},
    {u"page3_iheirwfprofile", u"IHE IRWF profile*"},
    {u"page3_configureiheirwf", u"Configure...*"},
    {u"page3_level_patient", u"Patient*"},
    {u"page3_level_study", u"Study*"},
    {u"page3_autoquery_none", u"None*"},
    {u"page3_autoquery_worklist", u"Worklist*"},
    {u"page3_autoquery_pacs", u"PACS*"},
    {u"page3_institution_title", u"Institution template*"},
    {u"page3_institution_name", u"Name*"},
    {u"page3_institution_department", u"Department*"},
    {u"page3_institution_address", u"Address*"},
    {u"page3_anonymize_title", u"Anonymize settings*"},
    {u"page3_anonymize_profiles", u"Anonymize profiles*"},
    {u"page3_anonymize_emptymessage", u"No profiles defined*"},
    {u"page3_anonymize_active", u"Active*"},
    {u"page3_anonymize_name", u"Name*"},
    {u"page3_anonymize_addprofile_title", u"Add anonymize profile*"},
    {u"page3_anonymize_addprofile_name", u"Name*"},
    {u"page3_anonymize_addprofile_copyfrom", u"Copy from*"},
    {u"page3_anonymize_addprofile_confirmreset", u"Do you want to reset the anonymize profile list? This will delete all profiles and add the default profile 'Basic Profile'.*"},
    {u"page3_anonymize_anonymizeprofile_title", u"Modify profile*"},
    {u"page3_anonymize_anonymizeprofile_name", u"Name*"},
    {u"page3_anonymize_anonymizeprofile_deleteoverlaydata", u"Delete overlay data (60xx,3000)*"},
    {u"page3_anonymize_anonymizeprofile_deleteoverlaycomments", u"Delete overlay comments (60xx,4000)*"},
    {u"page3_anonymize_anonymizeprofile_deletecurvedata", u"Delete curve data (50xx,xxxx)*"},
    {u"page3_anonymize_anonymizeprofile_emptymessage", u"No attributes defined*"},
    {u"page3_anonymize_anonymizeprofile_privatetag", u"private tag*"},
    {u"page3_anonymize_anonymizeprofile_unknowntag", u"unknown tag*"},
    {u"page3_anonymize_anonymizeprofile_wrongvr", u"The data type of the DICOM tag does not support this action.*"},
    {u"page3_anonymize_anonymizeprofile_wrongformat", u"Wrong format for DICOM tag. Use 'ggggeeee' or '(gggg,eeee)'.*"},
    {u"page3_anonymize_anonymizeprofile_emptyprofileerror", u"Profile is empty.*"},
    {u"page3_anonymize_anonymizeprofile_attribute_name", u"Name*"},
    {u"page3_anonymize_anonymizeprofile_attribute_tag", u"Tag*"},
    {u"page3_anonymize_anonymizeprofile_attribute_level", u"Level*"},
    {u"page3_anonymize_anonymizeprofile_attribute_action", u"Action*"},
    {u"page3_anonymize_anonymizeprofile_attribute_newvalue", u"New value*"},
    {u"page3_anonymize_anonymizeprofile_attribute_sourcetag", u"Source tag*"},
    {u"page3_anonymize_anonymizeprofile_level_patient", u"Patient*"},
    {u"page3_anonymize_anonymizeprofile_level_study", u"Study*"},
    {u"page3_anonymize_anonymizeprofile_action_none", u"None*"},
    {u"page3_anonymize_anonymizeprofile_action_edit", u"Edit*"},
    {u"page3_anonymize_anonymizeprofile_action_copy", u"Copy*"},
    {u"page3_anonymize_anonymizeprofile_action_value", u"Value*"},
    {u"page3_anonymize_anonymizeprofile_action_delete", u"Delete*"},
    {u"page3_anonymize_anonymizeprofile_action_januayfirst", u"January, 1st*"},
    {u"page3_anonymize_anonymizeprofile_action_today", u"Today*"},
    {u"page3_anonymize_anonymizeprofile_action_midnight", u"Midnight*"},
    {u"page3_anonymize_anonymizeprofile_action_now", u"Now*"},
    {u"page3_anonymize_addattribute_title", u"Add DICOM key*"},
    {u"page3_anonymize_addattribute_group", u"Group*"},
    {u"page3_anonymize_addattribute_element", u"Element*"},
    {u"page3_anonymize_addattribute_hexerror", u"0-9 and a-f only!*"},

    // DICOM options page: stations, DICOM options, accession number, send rules, query layouts
    {u"page4_title", u"DICOM*"},
    {u"page4_transfermode", u"Transfer mode*"},
    {u"page4_sendallto", u"Send all to*"},
    {u"page4_promptfordestination", u"Prompt for destination*"},
    {u"page4_rulebasedsending", u"Rule based sending*"},
    {u"page4_configurerules", u"Configure...*"},
    {u"page4_dicom", u"DICOM*"},
    {u"page4_configuredicomstations", u"DICOM stations...*"},
    {u"page4_configuredicomoptions", u"DICOM options...*"},
    {u"page4_configureaccessionno", u"Accession number...*"},
    {u"page4_querylayout", u"Query layout*"},
    {u"page4_pacsquery", u"PACS query...*"},
    {u"page4_worklistquery", u"Worklist query...*"},
    {u"page4_setstationname", u"Set station name*"},
    {u"page4_stations_title", u"DICOM stations*"},
    {u"page4_stations_defaultpacs", u"Default PACS*"},
    {u"page4_stations_defaultworklist", u"Default worklist*"},
    {u"page4_stations_emptymessage", u"No stations defined*"},
    {u"page4_stations_echo", u"Echo*"},
    {u"page4_stations_alias", u"Alias*"},
    {u"page4_stations_aetitle", u"AE title*"},
    {u"page4_stations_host", u"Host*"},
    {u"page4_stations_port", u"Port*"},
    {u"page4_stations_syntax", u"Preferred TS*"},
    {u"page4_stations_store", u"Store*"},
    {u"page4_stations_query", u"Query*"},
    {u"page4_stations_worklist", u"Worklist*"},
    {u"page4_stations_confirmreset", u"Do you want to reset the station list\nand delete all elements?**"},
    {u"page4_stations_confirmremovenamed", u"These settings name the station to be removed and will then name a station that does not exist:\n\n%1\n\nRemove it all the same?*"},
    {u"page4_stations_warningdangling", u"These settings now name a station that does not exist:\n\n%1*"},
    {u"page4_stations_ref_rule", u"forwarding rule %1*"},
    {u"page4_stations_ref_rulesdefault", u"default destination of the forwarding rules*"},
    {u"page4_stations_ref_senddefault", u"default destination*"},
    {u"page4_stations_ref_defaultpacs", u"default PACS (AE title)*"},
    {u"page4_stations_ref_defaultworklist", u"default worklist (AE title)*"},
    {u"page4_stationdlg_title", u"Station*"},
    {u"page4_stationdlg_alias", u"Alias*"},
    {u"page4_stationdlg_aetitle", u"AE title*"},
    {u"page4_stationdlg_host", u"Hostname/IP address*"},
    {u"page4_stationdlg_port", u"Port*"},
    {u"page4_stationdlg_syntax", u"Preferred transfer syntax*"},
    {u"page4_stationdlg_syntax_sameasoriginal", u"Same as original*"},
    {u"page4_stationdlg_storage", u"Support storage (C-STORE)*"},
    {u"page4_stationdlg_query", u"Support query (C-FIND patient root, study root)*"},
    {u"page4_stationdlg_worklist", u"Support worklist (C-FIND worklist)*"},
    {u"page4_stationdlg_errorexists", u"The station (AE title) is already defined.*"},
    {u"page4_stationdlg_erroraliasexists", u"Another station already has the alias \"%1\".*"},
    {u"page4_stationdlg_ping", u"Network verification (ping)*"},
    {u"page4_stationdlg_echo", u"DICOM verification (C-ECHO)*"},
    {u"page4_stationdlg_ping_succeeded", u"Network verification succeeded.*"},
    {u"page4_stationdlg_ping_failed", u"Network verification failed.\n\nCheck the hostname/IP address and retry.*"},
    {u"page4_stationdlg_ping_notpermitted", u"This system does not allow this user to send a ping (ICMP echo).*"},
    {u"page4_stationdlg_ping_grouprange", u"The groups allowed to ping (net.ipv4.ping_group_range) are \"%1\". *"},
    {u"page4_stationdlg_ping_howtoallow", u"An administrator can allow every user to ping with\n\nsysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n\n(kept across restarts in a file under /etc/sysctl.d/). The DICOM verification (C-ECHO) does not need it.*"},
    {u"page4_stationdlg_echo_succeeded", u"DICOM verification succeeded.*"},
    {u"page4_stationdlg_echo_failed", u"DICOM verification failed.\n\nCheck the hostname/IP address, port and AE title and retry.\nAlso make sure on the receiver side that this Tarnwick is\n registered and access is granted.*"},
    {u"page4_dicomdlg_title", u"DICOM options*"},
    {u"page4_dicomdlg_ownaetitle", u"Own application entity title*"},
    {u"page4_dicomdlg_maxpdu", u"Max PDU size*"},
    {u"page4_dicomdlg_requesttimeout", u"Request timeout*"},
    {u"page4_dicomdlg_acsetimeout", u"ACSE timeout*"},
    {u"page4_dicomdlg_dimsetimeout", u"DIMSE timeout*"},
    {u"page4_dicomdlg_required", u"Propose only required presentation contexts*"},
    {u"page4_dicomdlg_correctuid", u"Silently correct space-padded UIDs*"},
    {u"page4_accessionnodlg_title", u"Accession number*"},
    {u"page4_accessionnodlg_template", u"Template*"},
    {u"page4_accessionnodlg_prefix", u"Prefix*"},
    {u"page4_accessionnodlg_datetime", u"Use current date and time*"},
    {u"page4_accessionnodlg_username", u"Use system username*"},
    {u"page4_accessionnodlg_suffix", u"Suffix*"},
    {u"page4_accessionnodlg_sample", u"Sample*"},
    {u"page4_accessionnodlg_sampletoolong", u"This sample has %1 characters, but an accession number holds at most %2: the wizard's button \"%3\" refuses such a number.*"},
    {u"page4_accessionnodlg_samplelogin", u"OK takes the template all the same: with a login name of at most %1 characters its numbers fit.*"},
    {u"page4_accessionnodlg_samplenone", u"No number of this template fits, whatever the login name.*"},
    {u"page4_accessionnodlg_sampleloginroom", u"With a login name of at most %1 characters its numbers would fit.*"},
    {u"page4_accessionnodlg_samplecharacter", u"%1 OK refuses the template until that character is removed.*"},
    {u"page4_rules_title", u"Send rules*"},
    {u"page4_rules_rules", u"Rules*"},
    {u"page4_rules_conditions", u"Conditions*"},
    {u"page4_rules_confirmreset", u"Do you want to reset the rule list\nand delete all elements?*"},
    {u"page4_rules_defaultdestination", u"Default destination*"},
    {u"page4_rules_rules_emptymessage", u"No rules defined*"},
    {u"page4_rules_rules_destination", u"Destination*"},
    {u"page4_rules_rules_logictype", u"Condition logic*"},
    {u"page4_rules_rules_conditions", u"Conditions*"},
    {u"page4_rules_conditions_emptymessage", u"No conditions defined for this rule (or no rule selected)*"},
    {u"page4_rules_conditions_confirmreset", u"Do you want to reset the condition list\nof the selected rule?\nNote: The rule will not be valid without conditions.*"},
    {u"page4_rules_conditions_type", u"Type*"},
    {u"page4_rules_conditions_pattern", u"Pattern*"},
    {u"page4_rules_conditions_not", u"not *"},
    {u"page4_rules_logic_and", u"AND*"},
    {u"page4_rules_logic_or", u"OR*"},
    {u"page4_rules_dow_sunday", u"Sunday*"},
    {u"page4_rules_dow_monday", u"Monday*"},
    {u"page4_rules_dow_tuesday", u"Tuesday*"},
    {u"page4_rules_dow_wednesday", u"Wednesday*"},
    {u"page4_rules_dow_thursday", u"Thursday*"},
    {u"page4_rules_dow_friday", u"Friday*"},
    {u"page4_rules_dow_saturday", u"Saturday*"},
    {u"page4_rules_conditiontype_timespan", u"Time span*"},
    {u"page4_rules_conditiontype_daysoftheweek", u"Day(s) of the week*"},
    {u"page4_rules_conditiontype_tagexists", u"Tag exists*"},
    {u"page4_rules_conditiontype_tagcompare", u"Tag exists with value*"},
    {u"page4_rules_ruledlg_title", u"Send rule*"},
    {u"page4_rules_ruledlg_destination", u"Destination*"},
    {u"page4_rules_ruledlg_logic", u"Condition logic*"},
    {u"page4_rules_conditiondlg_title", u"Send rule condition*"},
    {u"page4_rules_conditiondlg_type", u"Type*"},
    {u"page4_rules_conditiondlg_attribute", u"DICOM attribute*"},
    {u"page4_rules_conditiondlg_value", u"Attribute value (wildcards allowed)*"},
    {u"page4_rules_conditiondlg_days", u"Days*"},
    {u"page4_rules_conditiondlg_time", u"Time*"},
    {u"page4_rules_conditiondlg_commontag", u"Common tag*"},
    {u"page4_rules_conditiondlg_userdefined", u"User defined*"},
    {u"page4_rules_conditiondlg_group", u"Group*"},
    {u"page4_rules_conditiondlg_element", u"Element*"},
    {u"page4_rules_conditiondlg_fromday", u"From*"},
    {u"page4_rules_conditiondlg_today", u"To*"},
    {u"page4_rules_conditiondlg_fromhour", u"From*"},
    {u"page4_rules_conditiondlg_tohour", u"To*"},
    {u"page4_querylayout_pacsquery_title", u"PACS query layout*"},
    {u"page4_querylayout_worklist_title", u"Worklist query layout*"},
    {u"page4_querylayout_tag", u"DICOM Tag*"},
    {u"page4_querylayout_tagname", u"Tag name*"},
    {u"page4_querylayout_enabled", u"Enabled*"},
    {u"page4_querylayout_default", u"Apply*"},
    {u"page4_querylayout_comment", u"Comment*"},
    {u"page4_querylayout_criticalattribute", u"You activated to change a critical DICOM attribute that may lead to a distorsion of the original information. If you continue the changes will be made on your own risk.\n\nDo you want to continue and activate this DICOM attribute apply rule?*"},

    // Advanced options page: attribute rules, disclaimer, logging, database, password
    {u"page6_advanced", u"Advanced features*"},
    {u"page6_workflow", u"Workflow*"},
    {u"page6_insertdisclaimer", u"Insert disclaimer*"},
    {u"page6_configuredisclaimer", u"Configure*"},
    {u"page6_modifyattributes", u"Modify DICOM attributes*"},
    {u"page6_configureattributes", u"Configure...*"},
    {u"page6_firstimage", u"Insert disclaimer as first image in each series*"},
    {u"page6_burnin", u"Burn disclaimer into each image*"},
    {u"page6_logging", u"Logging*"},
    {u"page6_loglevel", u"Log level*"},
    {u"page6_maxfilesize", u"Maximum size of log files (in byte)*"},
    {u"page6_deleteoldlog", u"Delete old log files*"},
    {u"page6_logdatabase", u"Log database*"},
    {u"page6_logmode", u"Log mode*"},
    {u"page6_maxfilecount", u"Maximum number of log files*"},
    {u"page6_password", u"Password*"},
    {u"page6_changepassword", u"Change password...*"},
    {u"page6_database", u"Database*"},
    {u"page6_reset", u"Reset database*"},
    {u"page6_questionreset", u"Do you really want to reset the database? Note that all status entries and media info will be deleted.*"},
    {u"page6_top", u"Top*"},
    {u"page6_bottom", u"Bottom*"},
    {u"page6_left", u"Left*"},
    {u"page6_right", u"Right*"},
    {u"page6_center", u"Center*"},
    {u"page6_disclaimerimagefilepath", u"Bitmap file (1-bit only):*"},
    {u"page6_disclaimerposition", u"Position*"},
    {u"page6_scaling", u"Scaling*"},
    {u"page6_action_addattribute", u"Add (only if not existing)*"},
    {u"page6_action_modifyattributefront", u"Modify (front)*"},
    {u"page6_action_modifyattributeend", u"Modify (end)*"},
    {u"page6_action_replaceattribute", u"Replace (add if not existing)*"},
    {u"page6_action_replaceattributefromotheratttribute", u"Replace from another attribute*"},
    {u"page6_action_deleteattribute", u"Delete*"},
    {u"page6_action_addusername", u"Add username*"},
    {u"page6_action_addhostname", u"Add hostname*"},
    {u"page6_attribute_title", u"Modify DICOM attributes*"},
    {u"page6_attribute_emptymessage", u"No attribute actions defined*"},
    {u"page6_attribute_confirmreset", u"Do you want to reset the list\nand delete all elements?*"},
    {u"page6_attribute_tag", u"Tag (group, element)*"},
    {u"page6_attribute_tagname", u"Tag Name*"},
    {u"page6_attribute_action", u"Action*"},
    {u"page6_attribute_value", u"Value*"},
    {u"page6_attribute_unknownaction", u"unknown*"},
    {u"page6_attributedlg_title", u"Attribute rule*"},
    {u"page6_attributedlg_attribute", u"Attribute*"},
    {u"page6_attributedlg_commontag", u"Common tag*"},
    {u"page6_attributedlg_userdefined", u"User defined*"},
    {u"page6_attributedlg_group", u"Group*"},
    {u"page6_attributedlg_element", u"Element*"},
    {u"page6_attributedlg_action", u"Action*"},
    {u"page6_attributedlg_value", u"Value*"},
    {u"page6_attributedlg_source", u"Source tag (ggggeeee)*"},
    {u"page6_attributedlg_error_tagexists", u"The DICOM tag already is already configured. Only one action per tag is allowed.*"},
    {u"page6_passworddlg_title", u"Set administration password*"},
    {u"page6_passworddlg_password1", u"New password*"},
    {u"page6_passworddlg_password2", u"Repeat new password*"},

    // Processing wizard, query and query-result dialogs
    {u"process_workflow_title", u"Workflow*"},
    {u"process_workflow_medium", u"Media %1: %2*"},
    {u"process_selectall", u"Select all*"},
    {u"process_deselectall", u"Deselect all*"},
    {u"process_content_preview", u"Preview*"},
    {u"process_content_id", u"ID*"},
    {u"process_content_dateofbirth", u"Date of birth*"},
    {u"process_content_sex", u"Sex*"},
    {u"process_content_accessionno", u"Accession no.*"},
    {u"process_content_studyuid", u"Study UID*"},
    {u"process_content_studydate", u"Study date*"},
    {u"process_content_studytime", u"Study time*"},
    {u"process_content_modalities", u"Modalities in Study*"},
    {u"process_content_seriesuid", u"Series UID*"},
    {u"process_content_modality", u"Modality*"},
    {u"process_content_sopclass", u"SOP class*"},
    {u"process_content_title", u"Select*"},
    {u"process_reconcilation_title", u"Reconsilation*"},
    {u"process_reconcilation_patientstudy", u"Patient/Study*"},
    {u"process_reconcilation_currentpatient", u"Current patient*"},
    {u"process_reconcilation_currentstudy", u"Current study*"},
    {u"process_reconcilation_previous", u"Previous*"},
    {u"process_reconcilation_next", u"Next*"},
    {u"process_reconcilation_query", u"Query...*"},
    {u"process_reconcilation_automaticaccessionno", u"Generate accession number*"},
    {u"process_reconcilation_accessiontemplate", u"This number comes from the accession-number template, set in the options: page \"%1\", button \"%2\", with the fields \"%3\" and \"%4\" and the switches \"%5\" and \"%6\".*"},
    {u"process_reconcilation_col_name", u"Name*"},
    {u"process_reconcilation_col_originalvalue", u"Original value*"},
    {u"process_reconcilation_col_newvalue", u"New value*"},
    {u"process_reconcilation_attr_patientid", u"Patient ID*"},
    {u"process_reconcilation_attr_patientsname", u"Patient's name*"},
    {u"process_reconcilation_attr_patientssex", u"Patient's sex*"},
    {u"process_reconcilation_attr_patientsbirthdate", u"Patient's birth date*"},
    {u"process_reconcilation_attr_accessionno", u"Accession number*"},
    {u"process_reconcilation_attr_studydesc", u"Study description*"},
    {u"process_reconcilation_attr_studydate", u"Study date*"},
    {u"process_reconcilation_attr_studytime", u"Study time*"},
    {u"process_reconcilation_resetattribute", u"Reset attribute*"},
    {u"process_reconcilation_resetallattributes", u"Reset all attributes*"},
    {u"process_reconcilation_resetpatient", u"Reset all changes*"},
    {u"process_anonymization_title", u"Anonymization*"},
    {u"process_anonymization_patientstudy", u"Patient/Study*"},
    {u"process_anonymization_previous", u"Previous*"},
    {u"process_anonymization_next", u"Next*"},
    {u"process_anonymization_col_name", u"Name*"},
    {u"process_anonymization_col_tag", u"Tag*"},
    {u"process_anonymization_col_originalvalue", u"Original value*"},
    {u"process_anonymization_col_newvalue", u"New value*"},
    {u"process_anonymization_currentpatient", u"Current patient*"},
    {u"process_anonymization_currentstudy", u"Current study*"},
    {u"process_anonymization_resetattribute", u"Reset attribute*"},
    {u"process_anonymization_resetallattributes", u"Reset all attributes*"},
    {u"process_query_title", u"DICOM query*"},
    {u"process_query_filter", u"Filter*"},
    {u"process_query_server", u"Server*"},
    {u"process_query_result", u"Result*"},
    {u"process_query_patname", u"Patient name*"},
    {u"process_query_patid", u"Patient ID*"},
    {u"process_query_accessionno", u"Accession no.*"},
    {u"process_query_scheduledstationname", u"Scheduled station name*"},
    {u"process_query_scheduledstationae", u"Scheduled station AE title*"},
    {u"process_query_modality", u"Modality*"},
    {u"process_query_from", u"From*"},
    {u"process_query_to", u"To*"},
    {u"process_query_dob", u"Date of birth*"},
    {u"process_query_today", u"Today*"},
    {u"process_query_yesterday", u"Yesterday*"},
    {u"process_query_all", u"All*"},
    {u"process_query_clearall", u"Clear all*"},
    {u"process_query_worklist", u"Worklist*"},
    {u"process_query_pacs", u"PACS*"},
    {u"process_query_query", u"Query*"},
    {u"process_query_select", u"Select*"},
    {u"process_query_emptymessage", u"No query entries to display*"},
    {u"process_query_capped", u"Only the first %1 matches are shown; the query was stopped there.*"},
    {u"process_query_largequerywarning", u"A query without filter might lead to a long processing time and a huge result. Do you want to continue?"},
    {u"process_query_queryfailed", u"The query failed.\n\nThe server is not available or the configuration is not correct.*"},
    {u"process_query_autoqueryfailed", u"Auto-query failed.\n\nThe server is not available or the configuration is not correct. Do you want to disable auto-query for this media?*"},
    {u"process_query_queryrefused", u"The query failed.\n\nThe server refused the query (status %1).\n%2*"},
    {u"process_query_autoqueryrefused", u"Auto-query failed.\n\nThe server refused the query (status %1).\n%2\n\nDo you want to disable auto-query for this media?*"},
    {u"process_query_nomatch", u"No matching entry found.*"},
    {u"process_query_col_patid", u"Patient ID*"},
    {u"process_query_col_patname", u"Patient name*"},
    {u"process_query_col_patsex", u"Sex*"},
    {u"process_query_col_patdob", u"Date of birth*"},
    {u"process_query_col_accessionno", u"Accession no.*"},
    {u"process_query_col_studyuid", u"Study UID*"},
    {u"process_query_col_studydate", u"Study date*"},
    {u"process_query_col_studytime", u"Study time*"},
    {u"process_query_col_studydesc", u"Study description*"},
    {u"process_queryresult_title", u"Query result for*"},
    {u"process_queryresult_select", u"Select*"},
    {u"process_questions_usedicomdir", u"DICOMDIR found. Do you want to use it instead of scanning all files?*"},

    // Reasons of a failed instance in the status database (%1 SOP class, %2 transfer syntaxes)
    {u"transfer_nosyntaxaccepted", u"The station accepts none of the instance's transfer syntaxes (SOP class %1; offered: %2)*"},

    // Folder choice dialog
    {u"browsefolder_title", u"Choose a folder*"},
    {u"browsefolder_recursivescan", u"Scan subfolders (recursive)*"},
    {u"browsefolder_path", u"&Folder:*"},

    // Destination choice dialog
    {u"choosedestination_title", u"Choose a destination*"},
    {u"choosedestination_medium", u"Media %1: %2*"},
    {u"choosedestination_question_cancel", u"Do you realy want to close without selecting a destination?\nNote that no data will be sent of the current media.*"},

    // Why a query failed or that it was cancelled (%1 the reason; a refusal: %1 status, %2 comment)
    {u"process_query_cancelled", u"The query was cancelled.*"},
    {u"process_query_failedstate", u"The query failed: %1*"},
    {u"process_query_reason_noconnection", u"No connection to the server (%1).*"},
    {u"process_query_reason_rejected", u"The server rejected the association (%1).*"},
    {u"process_query_reason_noanswer", u"The server did not answer within %1 seconds.*"},
    {u"process_query_reason_aborted", u"The server aborted the association.*"},
    {u"process_query_reason_other", u"The exchange with the server failed (%1).*"},
    {u"process_query_reason_refused", u"The server refused the query (status %1). %2*"},
    // The state of the latest query below its list: still running, or how many matches came (%1)
    {u"process_query_running", u"Query running...*"},
    {u"process_query_matchcount", u"Matching entries found: %1.*"},
    // Preview strip: the slot of a frame too large to preview
    {u"process_content_previewtoolarge", u"Too large to preview*"},
    // Anonymisation profile dialog, added later
    {u"page3_anonymize_anonymizeprofile_deleteprivateattributes", u"Delete private attributes*"},
    // A typed value that cannot be stored (%1 the attribute, %2 the character, %3 its position)
    {u"value_refused_nocharset", u"%1: the value cannot be stored. No character set holds its character %2 (position %3); it is not a complete character.*"},
    {u"value_refused_notlatin", u"%1: the value cannot be stored. This attribute takes only Latin-1 characters, not %2 (position %3).*"},
    // A typed value its attribute's value representation cannot hold (%1 the attribute)
    {u"value_refused_backslash", u"%1: the value cannot be stored. This attribute holds one value; the backslash (position %2) would split it into two.*"},
    {u"value_refused_control", u"%1: the value cannot be stored. This attribute takes no control character such as %2 (position %3).*"},
    {u"value_refused_code", u"%1: the value cannot be stored. This attribute takes only upper-case letters A to Z, digits, spaces and underscores, not %2 (position %3).*"},
    {u"value_refused_ascii", u"%1: the value cannot be stored. This attribute takes only ASCII letters, digits, spaces and punctuation, not %2 (position %3).*"},
    {u"value_refused_length", u"%1: the value cannot be stored. It has %2 characters; this attribute holds at most %3.*"},
    {u"value_refused_templatelength", u"%1: no number this template makes can be stored. Each has at least %2 characters; this attribute holds at most %3.*"},
    {u"value_refused_namegroup", u"%1: the value cannot be stored. A component group of the name has %2 characters; a group holds at most %3.*"},
    {u"value_refused_nameform", u"%1: the value cannot be stored. A name has at most three component groups separated by \"=\", each of at most five components separated by \"^\".*"},
    {u"value_refused_date", u"%1: the value cannot be stored. It is not a date: enter year, month and day as YYYYMMDD or YYYY-MM-DD.*"},
    {u"value_refused_time", u"%1: the value cannot be stored. It is not a time of day: enter it as HH:MM, HH:MM:SS or HHMMSS.FFFFFF.*"},
    {u"value_refused_datetime", u"%1: the value cannot be stored. It is not a date and time: enter it as YYYYMMDDHHMMSS.FFFFFF, optionally followed by an offset such as +0100.*"},
    {u"value_refused_age", u"%1: the value cannot be stored. It is not an age: enter three digits and D, W, M or Y, such as 045Y.*"},
    {u"value_refused_integer", u"%1: the value cannot be stored. It is not a whole number: enter digits with an optional sign, such as -12.*"},
    {u"value_refused_decimal", u"%1: the value cannot be stored. It is not a number: enter digits with an optional sign, decimal point and exponent, such as -1.5 or 2.5E3.*"},
    {u"value_refused_uid", u"%1: the value cannot be stored. It is not a UID: groups of digits separated by dots, none beginning with 0 unless it is 0, at most 64 characters.*"},
    // What part of a typed date, time or number does not exist (%1 the attribute, %2 the part's
    // number; a day: %3 its month and %4 the days that month has; a leap day: %2 the year)
    {u"value_refused_integerrange", u"%1: the value cannot be stored. The number is beyond what this attribute holds, -2147483648 to 2147483647.*"},
    {u"value_refused_decimalrange", u"%1: the value cannot be stored. The number is too large for this attribute.*"},
    {u"value_refused_year", u"%1: the value cannot be stored: year %2 does not exist.*"},
    {u"value_refused_month", u"%1: the value cannot be stored: month %2 does not exist.*"},
    {u"value_refused_day", u"%1: the value cannot be stored: month %3 has %4 days, so day %2 does not exist.*"},
    {u"value_refused_leapday", u"%1: the value cannot be stored: %2 is not a leap year, so its February has no day 29.*"},
    {u"value_refused_daynumber", u"%1: the value cannot be stored: day %2 does not exist.*"},
    {u"value_refused_hour", u"%1: the value cannot be stored: hour %2 does not exist (hours run from 00 to 23).*"},
    {u"value_refused_minute", u"%1: the value cannot be stored: minute %2 does not exist (minutes run from 00 to 59).*"},
    {u"value_refused_second", u"%1: the value cannot be stored: second %2 does not exist (seconds run from 00 to 60).*"},
    {u"value_refused_offset", u"%1: the value cannot be stored: the offset from UTC %2 does not exist (offsets run from -1200 to +1400).*"},
    // An attribute that takes only a few values names them (%2 the character, %3 its position)
    {u"value_refused_patientsex", u"%1: the value cannot be stored. This attribute takes only M, F or O.*"},
    {u"value_refused_patientsex_character", u"%1: the value cannot be stored. This attribute takes only M, F or O, not %2 (position %3).*"},
    // A refusal (%1) where the value that was there stays
    {u"value_refused_kept", u"%1 The old value was kept.*"},
};

// The answer of GetDefaultText for a key the table lacks. It ends in '*' like the defaults, so an
// unknown key shows in the interface much as an untranslated one does. Built once, at static
// initialisation of this file.
const QString kUnknownText = QStringLiteral("unknown*");

// Case-folded key to text, built once (thread-safe) on first use.
const QHash<QString, QString>& DefaultTable()
{
    // A function-local static: C++ builds it exactly once, on the first call from any thread, and
    // makes concurrent first callers wait until it is complete. After that every caller only reads
    // the finished hash, which is why the objects' per-thread copies can share it without a lock.
    static const QHash<QString, QString> table = [] {
        // Filled locally and returned by value, so the static is never seen half-built.
        QHash<QString, QString> built;
        // Reserved for the array's element count, which std::size gives at compile time, so
        // filling it needs no growth step on the way.
        built.reserve(static_cast<qsizetype>(std::size(kDefaultTexts)));
        // Keys are folded with toCaseFolded, the same folding GetDefaultText applies to the asked
        // key. If a key were listed twice, insert would keep the text of the later entry.
        for (const DefaultText& entry : kDefaultTexts)
            built.insert(QString::fromUtf16(entry.key).toCaseFolded(), QString::fromUtf16(entry.text));
        return built;
    }();
    // The reference stays valid to the end of the program, so a caller may keep it across several
    // look-ups.
    return table;
}

// A header line starts with '[' and closes the bracket at the fourth character or later, so the
// name has at least two characters.
bool ParseHeaderLine(const QString& line, QString& name)
{
    // Only a '[' in the very first column makes a header. A line with leading blanks, a comment or
    // a key=text line is refused, and ReadLanguageName's loop moves on to the next line.
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    // The first ']' of the line closes the name, so a name can hold no ']' and anything after the
    // bracket, such as "[English] v2", is ignored.
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // Refuses a bracket closed too early and a line with no ']' at all, where indexOf gives -1.
    // Examples: "[]" gives 1 and "[x]" gives 2, both refused; "[en]" gives 3 and passes with a
    // two-letter name.
    if (close < 3)
        return false;
    // Takes the close - 1 characters between the brackets, untrimmed. For "[Deutsch]" close is 8,
    // so name is "Deutsch"; "[ en ]" gives " en " with its blanks. name is written only here, so
    // on false the caller's value is unchanged.
    name = line.mid(1, close - 1);
    return true;
}

// Splits a text line into key and text; false for lines that load nothing.
bool ParseTextLine(const QString& line, CLanguage::sLangField& field)
{
    // Empty lines and lines whose first character is ';' or '#' load nothing. Only the first
    // column counts: "  # x=y" starts with a blank, so it is not a comment and loads as key "#x"
    // with text "y".
    if (line.isEmpty() || line.front() == QLatin1Char(';') || line.front() == QLatin1Char('#'))
        return false;
    // The first '=' splits the line, so the text may contain further '=' signs: "a=b=c" gives key
    // "a" and text "b=c". A line without '=', such as the usual bracketed header line, loads
    // nothing. This is how LoadLanguage passes over the header.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    // Everything before the '='. A line "=x" gives an empty key and is still stored.
    QString key = line.left(equals);
    // Blanks, tabs and carriage returns are removed throughout the key, not only at its ends. So
    // "ok btn = x" stores the key "okbtn", and " ok_btn\t= x" stores "ok_btn". Case is kept here;
    // GetText compares keys ignoring case.
    key.remove(QLatin1Char(' '));
    key.remove(QLatin1Char('\t'));
    key.remove(QLatin1Char('\r'));
    // Everything after the first '=', untrimmed: "ok_btn = Ok" stores " Ok" with its leading
    // blank. Unlike the key, the text is not stripped of carriage returns or tabs.
    QString text = line.mid(equals + 1);
    // Turns the two characters backslash and n into a line break, then backslash and t into a tab.
    // A file line "msg=A\nB" therefore shows as two lines, A and B. No other escape is expanded,
    // so any other backslash stays as written.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\t"), QLatin1String("\t"));
    // field is assigned only after every check has passed. A caller that reuses one field across
    // lines therefore never stores a refused line, and a refused line leaves the previous values
    // in field untouched.
    field.key = std::move(key);
    field.text = std::move(text);
    return true;
}

} // namespace

// On success, m_texts holds every key=text pair of the file in file order and m_currentLanguage is
// name. On failure, m_errorText says why and m_texts is empty, so GetText gives defaults for every
// key.
bool CTarnwickLanguage::LoadLanguage(const QString& name)
{
    // Emptied before anything can fail. Texts of the language loaded before never mix with the new
    // file's, and a failed load leaves the built-in defaults in force.
    m_texts.clear();

    // Points into m_languages; it stays valid because nothing below changes that vector.
    const sLanguage* language = nullptr;
    // Linear search in scan order. When two files carry the same name, the first one met is loaded
    // and the other is never reached.
    for (const sLanguage& candidate : m_languages) {
        // Exact, case-sensitive comparison: "english" does not find "English", and blanks kept
        // inside the header brackets must match too.
        if (candidate.name == name) {
            language = &candidate;
            break;
        }
    }
    // Reached with no matching entry, including when m_languages is empty because no folder has
    // been scanned yet.
    if (language == nullptr) {
        // The only failure of this method with its own message; the others take TextFile's text.
        // m_currentLanguage is not touched, so it still holds the name of the last successful load
        // even though m_texts is now empty.
        m_errorText = QStringLiteral("Language file not found for '%1'").arg(name);
        return false;
    }

    // A local object, so each load opens the file anew and keeps no handle on this object.
    TextFile file;
    // Open signals success with 0; any other value is taken as failure.
    if (file.Open(language->path) != 0) {
        // The reason comes from TextFile, so its wording depends on what TextFile reports, not on
        // this object.
        m_errorText = TextFile::GetErrorText();
        return false;
    }
    // line and field are reused for every line; ParseTextLine overwrites field only for lines it
    // accepts.
    QString line;
    sLangField field;
    // Reads until ReadLine returns something other than 0. That ends the loop whether the file is
    // used up or a read fails, and the load still counts as done, with the pairs read by then.
    while (file.ReadLine(line) == 0) {
        // push_back stores a copy, so refilling field on the next line leaves stored pairs alone.
        // Duplicate keys are all stored; GetText takes the first match, so the earliest line of a
        // key wins over later ones.
        if (ParseTextLine(line, field))
            m_texts.push_back(field);
    }
    file.Close();
    // Set only here, after the whole file has been read, so this is the one path on which the
    // current name and the loaded texts are changed together.
    m_currentLanguage = name;
    return true;
}

// Scans the file at path line by line and leaves the name of its first header line in name. For a
// file starting with "; comment" and then "[English]", name becomes "English". The file's key=text
// lines are not loaded here.
bool CTarnwickLanguage::ReadLanguageName(const QString& path, QString& name)
{
    // A local object, so each call opens the file anew and leaves no handle on this object.
    TextFile file;
    // A file that cannot be opened gives false, with TextFile's reason in m_errorText and name
    // unchanged.
    if (file.Open(path) != 0) {
        m_errorText = TextFile::GetErrorText();
        return false;
    }
    // Lines before the header, such as comments, blank lines or key=text lines, are read and
    // passed over.
    QString line;
    // ReadLine returns 0 while it delivers a line; anything else, end of file or a read failure,
    // ends the search.
    while (file.ReadLine(line) == 0) {
        // Returns at the first header line. Later headers in the same file are never seen, and the
        // rest of the file is not read.
        if (ParseHeaderLine(line, name))
            return true;
    }
    // Reached when no line of the file is a header. The error text is whatever TextFile reports at
    // that point, and name keeps the value it had before the call.
    m_errorText = TextFile::GetErrorText();
    return false;
}

// Answers from the built-in table only, regardless of case; texts loaded from a language file play
// no part here, and the object's state is not read.
QString CTarnwickLanguage::GetDefaultText(const QString& key) const
{
    // The first call builds the shared table; later calls only read it.
    const QHash<QString, QString>& table = DefaultTable();
    // The asked key is folded just like the stored keys: "Cancel_BTN" folds to "cancel_btn" and
    // finds "Cancel*".
    const auto found = table.constFind(key.toCaseFolded());
    // A miss gives "unknown*" rather than an empty string, so a key with no built-in text still
    // shows something visible.
    return found != table.cend() ? found.value() : kUnknownText;
}
