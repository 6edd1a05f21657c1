/*
 * Looks up the program's texts by id in one constant table that holds rows for two languages. Load
 * asks Language for the user's language, which is read from the registry store at first need and
 * then cached under the mutex, and HasBlock decides whether that language or the neutral one
 * answers. The choice is made per block of 16 ids and not per id, so adding or removing a single
 * row can change where its neighbours' texts come from.
 */
#include "compattest/DiagStrings.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::compat {

namespace {
using platform::kLangNeutral;

// Both rows of id 132 expand this, so one edit changes the address in both languages.
#define VELMORA_SUPPORT_URL u"http://www.velmora.example/tech-support/"

// Both languages, by id. Id 131 (the path of the support-contact request) is in
// neither table.
const platform::StringTables kTables = {
    {kLangNeutral, 130, u"TRUE"},
    {kLangNeutral, 132, VELMORA_SUPPORT_URL},
    {kLangItalian, 132, VELMORA_SUPPORT_URL},
    {kLangNeutral, 135, u"Result"},
    {kLangNeutral, 136, u"Velmora Compatibility Test"},
    {kLangItalian, 136, u"Velmora Test di Compatibilità"},
    {kLangNeutral, 137, u"This action will abort the installation of Velmora.  Do you wish to abort the installation?"},
    {kLangItalian, 137,
     u"In questo modo l'installazione di Velmora verrà interrotta. Vuoi veramente interrompere l'installazione?"},
    {kLangNeutral, 138, u"Continue"},
    {kLangItalian, 138, u"Continua"},
    {kLangNeutral, 139, u"Finish"},
    {kLangItalian, 139, u"Fine"},
    {kLangNeutral, 140, u"Next"},
    {kLangItalian, 140, u"Avanti"},
    {kLangNeutral, 141, u"Back"},
    {kLangItalian, 141, u"Indietro"},
    {kLangNeutral, 142, u"Cancel"},
    {kLangItalian, 142, u"Annulla"},
    {kLangNeutral, 143,
     u"Velmora is testing your computer hardware and operating system configuration to ensure compatibility with "
     u"the Velmora software. The tests will take about a minute to complete."},
    {kLangItalian, 143,
     u"Velmora sta configurando il software con i parametri appropriati al sistema operativo, all'hardware ed ai "
     u"driver del tuo computer."},
    {kLangNeutral, 144, u"Compatibility Test"},
    {kLangItalian, 144, u"Test di Compatibilità"},
    {kLangNeutral, 145, u"Software Configuration"},
    {kLangItalian, 145, u"Configurazione Software"},
    {kLangNeutral, 146, u"Compatibility Test"},
    {kLangItalian, 146, u"Test di Compatibilità"},
    {kLangNeutral, 147,
     u"Installation can proceed with these problems but the software's performance or capabilities may be "
     u"reduced."},
    {kLangItalian, 147,
     u"L'Installazione puo' procedere con questi problemi, ma la performance o la velocita' del programma "
     u"potrebbe essere ridotta."},
    {kLangNeutral, 148,
     u"Velmora may run with these problems but the software's performance or capabilities may be reduced."},
    {kLangItalian, 148,
     u"Velmora potrebbe essere eseguito con questi problemi, ma la performance o la velocita' del programma "
     u"potrebbe essere ridotta."},
    {kLangNeutral, 149,
     u"Velmora may run with these problems outstanding but the software's performance or capabilities may be "
     u"reduced."},
    {kLangItalian, 149,
     u"Velmora potrebbe essere eseguito con questi problemi rimanenti, ma la performance o la velocita' del "
     u"programma potrebbe essere ridotta."},
    {kLangNeutral, 150,
     u"Velmora found one or more problems when testing your computer's compatibility with the Velmora software. "
     u"Click the link(s) below for more information about the problem(s)."},
    {kLangItalian, 150,
     u"Velmora ha trovato uno o piu' problemi controllando la compatibilita' del tuo computer con il software "
     u"Velmora. Clicca sui link sotto per ottenere maggiori informazioni sui problemi."},
    {kLangNeutral, 151, u"All tests completed successfully!"},
    {kLangItalian, 151, u"Tutti i test sono stati completati con successo!"},
    {kLangNeutral, 152,
     u"Velmora has tested your computer hardware and operating system configuration to ensure compatibility with "
     u"the Velmora software. The tests completed successfully!"},
    {kLangItalian, 152,
     u"Velmora ha controllato l'hardware del tuo computer e la configurazione del sistema operativo per "
     u"assicurare la compatibilita' con il software Velmora. I test sono stati completati con successo!"},
    {kLangNeutral, 153, u"View Test Details..."},
    {kLangItalian, 153, u"Visualizza i Dettagli dei Test..."},
    {kLangNeutral, 154, u"Minimum System Requirements..."},
    {kLangItalian, 154, u"Requisiti Minimi di Sistema..."},
    {kLangNeutral, 155, u"Configuring Velmora"},
    {kLangItalian, 155, u"Configurazione di Velmora in corso"},
    {kLangNeutral, 156, u"Velmora requires DirectX 9.0c. Installation will be aborted if this is not installed."},
    {kLangItalian, 156,
     u"Velmora richiede DirectX 9.0c. L'installazione sara' annullata se non verra' installato."},
    {kLangNeutral, 157,
     u"The Velmora software requires Microsoft DirectX version 9.0c to be installed.  DirectX is a free Microsoft "
     u"product, usually installed on all Windows computers. It is a set of driver files used by programs like "
     u"Velmora to produce high quality and high speed 3D graphics.  It is periodically updated by Microsoft to add "
     u"new features and add support for a greater range of graphics hardware."},
    {kLangItalian, 157,
     u"Il software Velmora richiede l'installazione di Microsoft DirectX 9.0c. DirectX e' un prodotto Microsoft "
     u"gratuito, di solito installato su tutti i computer con Windows. E' un pacchetto di file usati da software "
     u"come Velmora per produrre grafica ad alta qualita' ed altra prestazione. E' aggiornato periodicamente "
     u"dalla Microsoft per aggiungere nuove funzionalita', per supporto o per incrementare il numero di schede "
     u"supportate."},
    {kLangNeutral, 158, u"Install DirectX 9.0c"},
    {kLangItalian, 158, u"Installa DirectX 9.0c"},
    {kLangNeutral, 159, u"Contacting Velmora Online Support"},
    {kLangItalian, 159, u"Sto contattando il Supporto Online di Velmora"},
    {kLangNeutral, 160,
     u"Velmora is configuring the software with default settings appropriate to your computer\u2019s operating "
     u"system, hardware and drivers."},
    {kLangNeutral, 161,
     u"Velmora is testing your computer hardware and operating system configuration to ensure compatibility with "
     u"the Velmora software. The tests will take about a minute to complete."},
    {kLangNeutral, 162, u"Diagnostic results can be found here: "},
    // Where a link is when no program on the computer could open it (a block of its own, so the
    // neutral fallback of the blocks above stays as it is).
    {kLangNeutral, 176, u"No program on this computer opened %s. Please open it in a web browser."},
    {kLangItalian, 176, u"Nessun programma di questo computer ha aperto %s. Aprilo in un browser web."},
    // The local help of the problem links is not installed.
    {kLangNeutral, 177, u"No help is installed with the compatibility test: its help page %s is missing."},
    {kLangItalian, 177,
     u"Nessuna guida \u00e8 installata con il test di compatibilit\u00e0: manca la sua pagina %s."},
};

bool HasBlock(uint16_t language, uint32_t id) {
    // Integer division drops the remainder: id 139 gives 139 / 16 = 8 and first = 128, so ids 128
    // to 143 are searched; id 177 gives 176 to 191.
    uint32_t first = id / 16 * 16;
    for (uint32_t i = first; i < first + 16; ++i)
        if (kTables.Find(language, i)) return true;
    return false;
}
}  // namespace

const platform::StringTables& DiagStringTables() { return kTables; }

// Only stores the registry; nothing is read until Language is first called, so a value written
// between construction and first use still counts.
DiagStrings::DiagStrings(std::optional<platform::RegistryStore> registry) : registry_(std::move(registry)) {}

// Returns the cached language, reading it first when none is cached. Zero doubles as "not read
// yet", so a stored 0 makes each call read the registry again until it yields something else. Any
// other result stays for the life of the object, even if the registry changes later.
uint16_t DiagStrings::Language() const {
    // The lock covers the test, the read and the store together, so the first calls of two threads
    // cannot interleave.
    Pyx::MutexLock lock(mutex_);
    if (language_ == 0) {
        uint32_t value = 0;
        // A missing store, a missing value and a value of another type all end here, because
        // whatever is not Ok counts as English. That 9 is cached just like a value that was read.
        if (!registry_ || registry_->GetDword(platform::RegistryRoot::CurrentUser, u"Software\\Velmora\\Velmora",
                                              u"KVRLanguage", value) != platform::RegStatus::Ok)
            value = 9;
        language_ = value;
    }
    // Keeps the low 16 bits only: a stored 65552 (0x10010) yields 16.
    return static_cast<uint16_t>(language_);
}

// Works out the table language anew on each call. Setting the 0x400 bit turns 16 (0x10) into
// 0x410, which is 1040 and matches the Italian rows; a stored 1040 already has the bit and works
// too. English 9 becomes 0x409, which has no rows, so the neutral table answers. The mutex is held
// only inside Language, as the table is constant.
std::string DiagStrings::Load(uint32_t id) const {
    // The primary language with the default sub-language; the neutral block
    // serves where the language has none.
    uint16_t language = static_cast<uint16_t>(Language() | 0x400);
    // The fallback must come before the lookup and happens only for a wholly missing block. Id 130
    // shows the difference: Italian has rows in 128 to 143 but none for 130, so the lookup below
    // fails and no second one is made.
    if (!HasBlock(language, id)) language = kLangNeutral;
    auto text = kTables.Find(language, id);
    if (!text || text->empty()) return "???";
    return Pyx::Utf16ToUtf8(*text);
}

}  // namespace velmora::compat
